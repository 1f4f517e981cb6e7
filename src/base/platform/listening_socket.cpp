#include "base/platform/listening_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace dedar::platform {

namespace {

[[noreturn]] void fail(const std::string& whatFailed) {
    throw Error(whatFailed + ": " + std::strerror(errno));
}

std::uint16_t boundPort(const FileDescriptor& fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

}  // namespace

ListeningSocket listenOnEveryAddress(std::uint16_t port, const std::string& whatFailed) {
    const int one = 1;
    const int zero = 0;
    FileDescriptor fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            if (::listen(fd.get(), SOMAXCONN) != 0) fail(whatFailed);
            const std::uint16_t bound = boundPort(fd);
            return {std::move(fd), bound, true};
        }
        if (errno != EADDRNOTAVAIL && errno != EAFNOSUPPORT) fail(whatFailed);
    } else if (errno != EAFNOSUPPORT) {
        fail(whatFailed);
    }
    fd = FileDescriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) fail(whatFailed);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0)
        fail(whatFailed);
    const std::uint16_t bound = boundPort(fd);
    return {std::move(fd), bound, false};
}

FileDescriptor duplicate(const FileDescriptor& fd, const std::string& whatFailed) {
    FileDescriptor copy(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy) fail(whatFailed);
    return copy;
}

Accepted acceptConnection(int listener) {
    FileDescriptor fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (fd) return {Accepted::Outcome::connection, std::move(fd)};
    switch (errno) {
        case EINTR:
        case ECONNABORTED:
            return {Accepted::Outcome::again, {}};
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return {Accepted::Outcome::outOfMemory, {}};
        default:
            return {Accepted::Outcome::none, {}};
    }
}

void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace dedar::platform
