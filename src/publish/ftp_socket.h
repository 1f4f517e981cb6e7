#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace dedar::publish {

// One TCP connection of the FTP client, with blocking calls that give up at a time limit, or at once
// when the stop descriptor becomes readable. Writes never raise SIGPIPE. Failures raise dedar::Error.
class FtpSocket {
public:
    using Clock = std::chrono::steady_clock;

    explicit FtpSocket(int stopFd) : stopFd_(stopFd) {}
    ~FtpSocket() { close(); }
    FtpSocket(const FtpSocket&) = delete;
    FtpSocket& operator=(const FtpSocket&) = delete;

    bool isOpen() const { return fd_ >= 0; }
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

    int fd_ = -1;
    int stopFd_;
};

}  // namespace dedar::publish
