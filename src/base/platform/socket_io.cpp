#include "base/platform/socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace dedar::platform {
namespace {

// An interrupted call is tried again: it has moved nothing.
template <class Call>
SocketIo tryOnce(Call call) {
    for (;;) {
        const ssize_t n = call();
        if (n >= 0) return {SocketIo::Outcome::done, static_cast<std::size_t>(n), 0};
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {SocketIo::Outcome::wouldBlock, 0, 0};
        if (errno != EINTR) return {SocketIo::Outcome::failed, 0, errno};
    }
}

}  // namespace

SocketIo receiveSome(int socket, std::span<char> into) {
    return tryOnce([&] { return ::recv(socket, into.data(), into.size(), MSG_DONTWAIT); });
}

SocketIo sendSome(int socket, std::span<const char> bytes) {
    return tryOnce([&] { return ::send(socket, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL); });
}

bool shutdownSending(int socket) { return ::shutdown(socket, SHUT_WR) == 0; }

std::string peerAddress(int socket) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
        return {reinterpret_cast<const char*>(&v4), sizeof v4};
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        const char* bytes = reinterpret_cast<const char*>(&v6);
        if (IN6_IS_ADDR_V4MAPPED(&v6)) return {bytes + 12, 4};
        return {bytes, sizeof v6};
    }
    return {};
}

std::optional<std::string> addressOfText(const std::string& text) {
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::nullopt;
    const char* bytes = reinterpret_cast<const char*>(&v6);
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return std::string(bytes + 12, 4);
    return std::string(bytes, sizeof v6);
}

}  // namespace dedar::platform
