#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace dedar::platform {

// What one try on a connected socket came to. Neither call waits, and neither raises SIGPIPE.
struct SocketIo {
    enum class Outcome {
        done,        // bytes moved; a receive of none means the peer has closed its side
        wouldBlock,  // the peer is not ready: wait for the socket and try again
        failed,      // error holds the system's error number
    };
    Outcome outcome = Outcome::done;
    std::size_t bytes = 0;
    int error = 0;
};

// Some of what has arrived, up to the size of into.
SocketIo receiveSome(int socket, std::span<char> into);
// Some of the bytes, as many as the socket takes at once.
SocketIo sendSome(int socket, std::span<const char> bytes);
// Ends our side of the connection; the peer reads its end. False when that fails.
bool shutdownSending(int socket);

// The peer's address as bytes (4 for IPv4, an IPv4 address mapped into IPv6 included; 16 for IPv6), for
// telling clients apart; empty when it cannot be had.
std::string peerAddress(int socket);
// The address a text names ("192.0.2.7", "2001:db8::1", "::ffff:192.0.2.7"), as peerAddress gives it;
// nothing when the text is no address.
std::optional<std::string> addressOfText(const std::string& text);

}  // namespace dedar::platform
