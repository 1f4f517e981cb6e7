#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/types.h>

#include "base/platform/tcp_socket.h"

namespace dedar::upload {

// What TLS trusts: TLS 1.2 or newer, the server's certificate checked against the certificates of the
// file, or the system's store when the file is empty.
class TlsTrust {
public:
    // Raises dedar::Error when the file cannot be read.
    explicit TlsTrust(const std::string& certificateFile);
    ~TlsTrust();
    TlsTrust(const TlsTrust&) = delete;
    TlsTrust& operator=(const TlsTrust&) = delete;

    SSL_CTX* context() const { return context_; }

private:
    SSL_CTX* context_;
};

// TLS over one connected socket, the client's side, its host name (or address) checked against the
// certificate. Records go through the socket's own calls, so its time limits and stop hold. Errors raise
// dedar::Error in the FTP client's words.
class TlsStream {
public:
    // resumeFrom: the control connection's stream, whose session a data connection takes up again, as
    // servers may demand.
    TlsStream(const TlsTrust& trust, platform::TcpSocket& socket, const std::string& host,
              const TlsStream* resumeFrom = nullptr);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    void handshake(platform::TcpSocket::Clock::time_point deadline);
    // As TcpSocket::receive: some bytes, 0 once the peer has ended, nothing at the deadline.
    std::optional<std::size_t> receive(char* data, std::size_t size,
                                       platform::TcpSocket::Clock::time_point deadline);
    void send(std::string_view bytes, std::chrono::milliseconds stallLimit);
    // Says the end of the stream (close_notify), so that the peer can tell it from a cut connection.
    void shutdown(std::chrono::milliseconds stallLimit);

private:
    // Sends what TLS has written into its outgoing buffer.
    void flush(std::chrono::milliseconds stallLimit);
    // Feeds what the socket has to TLS: as TcpSocket::receive, how much.
    std::optional<std::size_t> fill(platform::TcpSocket::Clock::time_point deadline);
    // What TLS says went wrong with the last call that returned result.
    [[noreturn]] void fail(int result);

    platform::TcpSocket& socket_;
    std::string host_;
    SSL* ssl_;
};

}  // namespace dedar::upload
