#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace dedar::testing {

// A plain TCP connection to 127.0.0.1 (from the source address given, any of 127/8, when one is given),
// for sending exactly the bytes a test wants. Every read gives up
// after a minute so that a broken server fails the test instead of hanging it.
class RawConnection {
public:
    explicit RawConnection(int port, const char* source = nullptr);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void send(std::string_view bytes);
    void shutdownWrite();
    // The longest a receive may take in all.
    static constexpr std::chrono::seconds kReceiveLimit{60};
    // Up to size bytes, fewer only at the end of the stream; raises std::runtime_error past kReceiveLimit.
    std::string receive(std::size_t size);
    // Everything until the server closes the connection.
    std::string receiveAll();
    // Whether the server ends the connection, orderly or by a reset, without sending a byte.
    bool endsWithoutAnswer();
    // Whether the server has sent something or closed by then, without reading it.
    bool readableWithin(std::chrono::milliseconds limit);
    // Whether the server has reset the connection by then, whatever it sent before that is left unread.
    bool resetWithin(std::chrono::milliseconds limit);
    // Closes with a reset instead of an orderly close.
    void reset();

private:
    int fd_ = -1;
};

// Sends the request on a fresh connection and returns all the server sent before closing it.
std::string roundTrip(int port, std::string_view request);

// An HTTP answer cut into its parts.
struct HttpAnswer {
    std::string statusLine;
    std::vector<std::string> headers;  // "Name: value", in the order sent
    std::string body;
};
HttpAnswer parseAnswer(const std::string& raw);

struct ProgramResult {
    int exitCode = -1;
    std::string output;  // standard output
};
// Runs a program (found on PATH) with the arguments, without a shell, and collects its output.
ProgramResult runProgram(const std::vector<std::string>& arguments);

}  // namespace dedar::testing
