// The FTP client's reply reading: the input is everything a server says on the control connection,
// from its greeting on; the client logs in, changes the directory and quits, as an upload pass begins.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/error.h"
#include "upload/ftp_client.h"

namespace {

int listener = -1;
std::uint16_t port = 0;

// Accepts the client, says the whole input, then listens until the client closes.
void serveOnce(const std::uint8_t* data, std::size_t size) {
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) return;
    for (std::size_t sent = 0; sent < size;) {
        const auto n = ::send(peer, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(peer, SHUT_WR);
    char buffer[4096];
    while (::recv(peer, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(peer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port = ntohs(address.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::thread server(serveOnce, data, size);
    {
        dedar::upload::FtpClient ftp(port, {std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
        ftp.setAccount("127.0.0.1", "dedar", "geheim");
        try {
            ftp.connect();
            ftp.changeDir("/htdocs");
        } catch (const dedar::Error&) {
            // refused, cut off or not understood
        }
    }  // disconnects
    server.join();
    return 0;
}
