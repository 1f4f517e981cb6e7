#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/platform/file_descriptor.h"

namespace dedar::platform {

// The first IPv4 address of the host, looked up on the caller's thread.
sockaddr_in ipv4AddressOf(const std::string& host, std::uint16_t port);
// The address of host (in host byte order) and port.
sockaddr_in ipv4Address(std::uint32_t host, std::uint16_t port);
// "a.b.c.d:port".
std::string textOf(const sockaddr_in& address);

// One TCP connection (of the FTP client, whose words its errors use), with blocking calls that give up at a
// time limit, or at once when the stop descriptor becomes readable. Writes never raise SIGPIPE. Failures
// raise dedar::Error.
class TcpSocket {
public:
    using Clock = std::chrono::steady_clock;

    explicit TcpSocket(int stopFd) : stopFd_(stopFd) {}
    ~TcpSocket() { close(); }
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    bool isOpen() const { return static_cast<bool>(fd_); }
    // Closes what stood open, then connects.
    void connect(const sockaddr_in& address, Clock::time_point deadline);
    // Some bytes, up to size, as soon as there are any; 0 once the peer has closed; nothing at the deadline.
    std::optional<std::size_t> receive(char* data, std::size_t size, Clock::time_point deadline);
    // Every byte; fails when the peer takes none for stallLimit.
    void send(std::string_view bytes, std::chrono::milliseconds stallLimit);
    // Returns once the peer has received every byte sent; fails when it takes none for stallLimit.
    void drain(std::chrono::milliseconds stallLimit);
    void close();

private:
    // Waits for the events on the socket; false at the deadline.
    bool wait(short events, Clock::time_point deadline) const;
    [[noreturn]] void fail(const char* what);

    FileDescriptor fd_;
    int stopFd_;
};

}  // namespace dedar::platform
