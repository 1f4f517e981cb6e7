#include "shell/close_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "base/error.h"

namespace dedar::shell {
namespace {

sigset_t closeSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void CloseSignals::block() {
    const sigset_t set = closeSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

CloseSignals::CloseSignals() {
    const sigset_t set = closeSignals();
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || stopFd_ < 0) {
        if (signalFd_ >= 0) ::close(signalFd_);
        if (stopFd_ >= 0) ::close(stopFd_);
        throw Error("SIGINT und SIGTERM k\xf6nnen nicht empfangen werden");
    }
    watcher_ = std::thread([this] { watch(); });
}

CloseSignals::~CloseSignals() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
    watcher_.join();
    ::close(signalFd_);
    ::close(stopFd_);
}

void CloseSignals::watch() {
    bool requested = false;
    while (true) {
        pollfd fds[] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;  // EINTR
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        if (requested) {
            static constexpr char kMessage[] = "dedar: second close request, ending at once\n";
            [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
            std::_Exit(128 + static_cast<int>(info.ssi_signo));
        }
        requested = true;
        QMetaObject::invokeMethod(
            &receiver_,
            [this] {
                if (handler_) handler_();
            },
            Qt::QueuedConnection);
    }
}

}  // namespace dedar::shell
