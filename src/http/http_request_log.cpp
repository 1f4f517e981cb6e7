// HttpConnection's access log line: '<address> "<method> <document>" <status> <bytes>'.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string_view>

#include "http/http_connection.h"
#include "http/http_document.h"

namespace dedar::http {
namespace {

// The client's address; an IPv4 client of the IPv6 socket as the plain IPv4 address.
std::string peerAddress(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "-";
    char text[INET6_ADDRSTRLEN] = "-";
    if (peer.ss_family == AF_INET6) {
        const auto& six = reinterpret_cast<const sockaddr_in6&>(peer);
        if (IN6_IS_ADDR_V4MAPPED(&six.sin6_addr)) {
            ::inet_ntop(AF_INET, &six.sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &six.sin6_addr, text, sizeof text);
        }
    } else if (peer.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
    }
    return text;
}

}  // namespace

std::string HttpConnection::requestLogLine(std::string_view code, std::size_t size) {
    std::string line = peerAddress(fd()) + " \"";
    if (requestComplete_) {
        const auto& request = request_->get();
        line += std::string(request.method_string()) + " " +
                requestDocument(std::string_view(request.target().data(), request.target().size()));
    } else {
        line += "-";
    }
    const std::uint64_t bytes = size + (file_ ? fileSize_ : 0);
    return line + "\" " + std::string(code) + " " + std::to_string(bytes);
}

}  // namespace dedar::http
