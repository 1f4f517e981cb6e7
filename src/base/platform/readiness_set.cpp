#include "base/platform/readiness_set.h"

#include <sys/epoll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/error.h"

namespace dedar::platform {

ReadinessSet::ReadinessSet() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (!fd_) throw Error(std::string("Keine Ereignisliste: ") + std::strerror(errno));
}

bool ReadinessSet::add(int socket, std::uint64_t key) {
    // One-shot: a ready socket is reported once and then left alone, with no call to take it out.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.u64 = key;
    return ::epoll_ctl(fd_.get(), EPOLL_CTL_ADD, socket, &event) == 0;
}

std::size_t ReadinessSet::takeReady(std::span<std::uint64_t, kBatch> keys) {
    std::array<epoll_event, kBatch> events;
    int count;
    do {
        count = ::epoll_wait(fd_.get(), events.data(), static_cast<int>(kBatch), 0);
    } while (count < 0 && errno == EINTR);
    const auto taken = static_cast<std::size_t>(std::max(count, 0));
    for (std::size_t i = 0; i < taken; ++i) keys[i] = events[i].data.u64;
    return taken;
}

}  // namespace dedar::platform
