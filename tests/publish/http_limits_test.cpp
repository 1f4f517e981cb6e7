#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "publish/http_fixture.h"
#include "support/http_client.h"

namespace dedar::publish {
namespace {

using dedar::testing::RawConnection;
using dedar::testing::roundTrip;
using testing::PageServer;

const std::string kPage = "<p>page</p>";
const std::string kOk = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 11\r\n\r\n" + kPage;

std::string emptyAnswer(const std::string& status) {
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

TEST(HttpServerLimits, ConnectionWithoutCompleteRequestIsClosedAfterTheTimeLimit) {
    PageServer server(HttpServerLimits{.requestTimeoutSeconds = 1});
    RawConnection silent(server.port);
    RawConnection slow(server.port);
    slow.send("GET /page.html HTTP/1.1\r\nHost: ");
    EXPECT_EQ(silent.receiveAll(), "");
    EXPECT_EQ(slow.receiveAll(), "");
    server.stop();
    // Only the connection that began a request counts as an error.
    EXPECT_EQ(server.labels.texts(), std::vector<std::string>{"Fehler!"});
}

TEST(HttpServerLimits, ConnectionsBeyondTheCapAreRefused) {
    PageServer server(HttpServerLimits{.maxConnections = 2});
    server.writePage("page.html", kPage);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawConnection>(server.port));
    // The server's threads take connections side by side, so any one of the three may be the one
    // beyond the cap; it alone is answered at once.
    std::unique_ptr<RawConnection> refused;
    for (int round = 0; round < 600 && !refused; ++round) {
        for (auto it = held.begin(); it != held.end(); ++it) {
            if ((*it)->readableWithin(std::chrono::milliseconds(30))) {
                refused = std::move(*it);
                held.erase(it);
                break;
            }
        }
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->receiveAll(), emptyAnswer("503 Service Unavailable"));
    for (auto& connection : held) EXPECT_FALSE(connection->readableWithin(std::chrono::milliseconds(0)));

    // A held connection that completes its request is served as usual.
    auto& first = held.front();
    first->send("GET /page.html HTTP/1.1\r\n\r\n");
    EXPECT_EQ(first->receiveAll(), kOk);
    held.clear();
    // Their threads end a little later; then there is room again. A refused attempt may also see its
    // request bounce off the closed connection.
    std::string answer;
    for (int attempt = 0; attempt < 3000 && answer != kOk; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        try {
            answer = roundTrip(server.port, "GET /page.html HTTP/1.1\r\n\r\n");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_EQ(answer, kOk);
}

TEST(HttpServerLimits, AnsweredConnectionsLeftOpenByTheirClientsDoNotCount) {
    PageServer server(HttpServerLimits{.maxConnections = 2});
    server.writePage("page.html", kPage);
    std::vector<std::unique_ptr<RawConnection>> kept;
    for (int round = 0; round < 5; ++round) {
        kept.push_back(std::make_unique<RawConnection>(server.port));
        kept.back()->send("GET /page.html HTTP/1.1\r\n\r\n");
        EXPECT_EQ(kept.back()->receive(kOk.size()), kOk) << round;
    }
}

TEST(HttpServerLimits, ManyConnectionsAtOnceAreAllServed) {
    PageServer server;
    server.writePage("page.html", kPage);
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < 600; ++i) connections.push_back(std::make_unique<RawConnection>(server.port));
    for (auto& connection : connections) connection->send("GET /page.html HTTP/1.1\r\n\r\n");
    int served = 0;
    for (auto& connection : connections) served += connection->receiveAll() == kOk ? 1 : 0;
    EXPECT_EQ(served, 600);
}

// Connections that all wait for their requests, in a mix: each is served or closed at the time limit on
// its own, whatever those that connected around it did.
TEST(HttpServerLimits, ConnectionsWaitingTogetherAreServedOrClosedEachOnItsOwn) {
    PageServer server(HttpServerLimits{.requestTimeoutSeconds = 3});
    server.writePage("page.html", kPage);
    const std::string request = "GET /page.html HTTP/1.1\r\n\r\n";
    enum class Client { silent, whole, inPieces };
    std::vector<std::pair<Client, std::unique_ptr<RawConnection>>> connections;
    for (int i = 0; i < 300; ++i)
        connections.emplace_back(static_cast<Client>(i % 3), std::make_unique<RawConnection>(server.port));
    for (auto& [client, connection] : connections)
        if (client == Client::inPieces) connection->send(request.substr(0, 9));
    for (auto& [client, connection] : connections)
        if (client == Client::whole) connection->send(request);
    for (auto& [client, connection] : connections)
        if (client == Client::inPieces) connection->send(request.substr(9));
    for (auto& [client, connection] : connections)
        EXPECT_EQ(connection->receiveAll(), client == Client::silent ? "" : kOk);
    server.stop();
    EXPECT_EQ(server.labels.texts(), std::vector<std::string>(200, PageServer::requestText("/page.html")));
}

TEST(HttpServerLimits, OversizedHeaderIsRefused) {
    PageServer server(HttpServerLimits{.maxHeaderBytes = 1024});
    server.writePage("page.html", kPage);
    EXPECT_EQ(
        roundTrip(server.port, "GET /page.html HTTP/1.1\r\nX-Filler: " + std::string(900, 'x') + "\r\n\r\n"),
        kOk);
    EXPECT_EQ(
        roundTrip(server.port, "GET /page.html HTTP/1.1\r\nX-Filler: " + std::string(2000, 'x') + "\r\n\r\n"),
        emptyAnswer("431 Request Header Fields Too Large"));
    EXPECT_EQ(roundTrip(server.port, "GET /" + std::string(2000, 'p') + " HTTP/1.1\r\n\r\n"),
              emptyAnswer("431 Request Header Fields Too Large"));
    EXPECT_EQ(server.labels.texts(),
              (std::vector<std::string>{PageServer::requestText("/page.html"), "Fehler!", "Fehler!"}));
}

TEST(HttpServerLimits, OversizedPostBodyIsRefused) {
    PageServer server(HttpServerLimits{.maxBodyBytes = 100});
    server.writePage("page.html", kPage);
    EXPECT_EQ(roundTrip(server.port,
                        "POST /page.html HTTP/1.1\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'b')),
              kOk);
    // Announced too long: refused before the body is read, and the body sent anyway does not reset
    // the connection before the refusal arrives.
    EXPECT_EQ(roundTrip(server.port,
                        "POST /page.html HTTP/1.1\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b')),
              emptyAnswer("413 Payload Too Large"));
    // Chunked: found too long while reading.
    EXPECT_EQ(roundTrip(server.port,
                        "POST /page.html HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "50\r\n" +
                            std::string(80, 'b') + "\r\n50\r\n" + std::string(80, 'b') + "\r\n0\r\n\r\n"),
              emptyAnswer("413 Payload Too Large"));
    EXPECT_EQ(server.labels.texts(),
              (std::vector<std::string>{PageServer::requestText("/page.html"), "Fehler!", "Fehler!"}));
}

}  // namespace
}  // namespace dedar::publish
