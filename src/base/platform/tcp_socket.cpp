#include "base/platform/tcp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/error.h"

namespace dedar::platform {

namespace {

// How often a drain looks at what the peer has received.
constexpr int kDrainPollMilliseconds = 20;

int millisecondsLeft(TcpSocket::Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TcpSocket::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

[[noreturn]] void stopped() { throw Error("FTP: abgebrochen"); }

}  // namespace

// The first IPv4 address of the host, looked up on the caller's thread.
sockaddr_in ipv4AddressOf(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int failed = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (failed != 0 || found == nullptr)
        throw Error("FTP: Adresse von " + host + " nicht gefunden: " + ::gai_strerror(failed));
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    address.sin_port = htons(port);
    return address;
}

std::string textOf(const sockaddr_in& address) {
    std::array<char, INET_ADDRSTRLEN> text{};
    ::inet_ntop(AF_INET, &address.sin_addr, text.data(), text.size());
    return std::string(text.data()) + ":" + std::to_string(ntohs(address.sin_port));
}

sockaddr_in ipv4Address(std::uint32_t host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(port);
    return address;
}

void TcpSocket::close() { fd_ = FileDescriptor(); }

void TcpSocket::fail(const char* what) {
    const std::string reason = std::strerror(errno);
    close();
    throw Error(std::string("FTP: ") + what + ": " + reason);
}

bool TcpSocket::wait(short events, Clock::time_point deadline) const {
    while (true) {
        pollfd p[2] = {{fd_.get(), events, 0}, {stopFd_, POLLIN, 0}};
        const int ready = ::poll(p, 2, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (p[1].revents != 0) stopped();
        if (ready <= 0) return false;
        return true;
    }
}

void TcpSocket::connect(const sockaddr_in& address, Clock::time_point deadline) {
    close();
    fd_ = FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd_) fail("kein Socket");
    if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) fail("Verbindung fehlgeschlagen");
        if (!wait(POLLOUT, deadline)) {
            errno = ETIMEDOUT;
            fail("Verbindung fehlgeschlagen");
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            fail("Verbindung fehlgeschlagen");
        if (error != 0) {
            errno = error;
            fail("Verbindung fehlgeschlagen");
        }
    }
}

std::optional<std::size_t> TcpSocket::receive(char* data, std::size_t size, Clock::time_point deadline) {
    while (true) {
        const ssize_t n = ::recv(fd_.get(), data, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) fail("Empfang fehlgeschlagen");
        if (!wait(POLLIN, deadline)) return std::nullopt;
    }
}

void TcpSocket::send(std::string_view bytes, std::chrono::milliseconds stallLimit) {
    auto deadline = Clock::now() + stallLimit;
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            deadline = Clock::now() + stallLimit;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fail("Senden fehlgeschlagen");
        if (!wait(POLLOUT, deadline)) {
            errno = ETIMEDOUT;
            fail("Senden fehlgeschlagen");
        }
    }
}

void TcpSocket::drain(std::chrono::milliseconds stallLimit) {
#ifdef TIOCOUTQ
    auto deadline = Clock::now() + stallLimit;
    int last = -1;
    while (true) {
        int queued = 0;
        if (::ioctl(fd_.get(), TIOCOUTQ, &queued) != 0) fail("Senden fehlgeschlagen");
        if (queued == 0) return;
        if (last < 0 || queued < last) {
            last = queued;
            deadline = Clock::now() + stallLimit;
        } else if (Clock::now() >= deadline) {
            errno = ETIMEDOUT;
            fail("Senden fehlgeschlagen");
        }
        // Only errors and the stop wake this wait; the queue is looked at again after a short while.
        if (wait(0, std::min(deadline, Clock::now() + std::chrono::milliseconds(kDrainPollMilliseconds)))) {
            errno = ECONNRESET;
            fail("Senden fehlgeschlagen");
        }
    }
#else
    (void)stallLimit;  // the reply to the transfer tells
#endif
}

}  // namespace dedar::platform
