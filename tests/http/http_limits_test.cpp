#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "http/event_stream.h"
#include "http/http_fixture.h"
#include "http/live_status.h"
#include "support/http_client.h"

namespace dedar::http {
namespace {

using dedar::testing::RawConnection;
using dedar::testing::roundTrip;
using testing::PageServer;

const std::string kPage = "<p>page</p>";
const std::string kOk = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 11\r\n\r\n" + kPage;

const std::string kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 5\r\nContent-Length: 0\r\n\r\n";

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

// A full server lets the connection that has waited longest without a byte give way to a new one; with
// none such, only /.dedar/status is still answered, in the places kept for it. One thread, so that every
// connection meets the same waiting room.
TEST(HttpServerLimits, FullServerSendsTheOldestIdleConnectionAwayAndKeepsPlacesForTheStatus) {
    dedar::testing::TempFolder root;
    root.write("html/page.html", kPage);
    LiveStatus status{"2.1.3", std::chrono::system_clock::now()};
    EventBroadcaster events;
    HttpServer server(
        root.path() / "html", FormatSettings::german(), [] { return DateTime{2024, 3, 5, 14, 5, 9, 0}; },
        nullptr, HttpServerLimits{.maxConnections = 2, .statusReserve = 1, .threads = 1});
    server.serveLive(status, events);
    server.start("0");
    const int port = server.port();
    const std::string request = "GET /page.html HTTP/1.1\r\n\r\n";

    RawConnection oldest(port, "127.0.0.1");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RawConnection younger(port, "127.0.0.2");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RawConnection fresh(port, "127.0.0.3");
    fresh.send(request);
    EXPECT_EQ(fresh.receiveAll(), kOk);
    EXPECT_TRUE(oldest.endsWithoutAnswer());
    EXPECT_FALSE(younger.readableWithin(std::chrono::milliseconds(0)));

    // Two requests under way: nobody idle to give way.
    younger.send(request.substr(0, 7));
    RawConnection begun(port, "127.0.0.4");
    begun.send(request.substr(0, 7));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RawConnection statusClient(port, "127.0.0.5");
    statusClient.send("GET /.dedar/status HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(statusClient.receiveAll().starts_with("HTTP/1.1 200 OK\r\n"));
    RawConnection pageClient(port, "127.0.0.5");
    pageClient.send(request);
    EXPECT_EQ(pageClient.receiveAll(), kBusy);

    younger.send(request.substr(7));
    EXPECT_EQ(younger.receiveAll(), kOk);
    begun.send(request.substr(7));
    EXPECT_EQ(begun.receiveAll(), kOk);
}

// One address at its share gets 503 at once, while another address is served. One thread, so that the
// connections are taken in the order they were made.
TEST(HttpServerLimits, AddressAtItsShareIsRefusedWhileOthersAreServed) {
    PageServer server(HttpServerLimits{.connectionsPerAddress = 2, .threads = 1});
    server.writePage("page.html", kPage);
    RawConnection first(server.port, "127.0.0.1");
    RawConnection second(server.port, "127.0.0.1");
    RawConnection beyond(server.port, "127.0.0.1");
    EXPECT_EQ(beyond.receiveAll(), kBusy);
    RawConnection other(server.port, "127.0.0.2");
    other.send("GET /page.html HTTP/1.1\r\n\r\n");
    EXPECT_EQ(other.receiveAll(), kOk);
    // Its own connections are served as usual, and make room again when answered.
    first.send("GET /page.html HTTP/1.1\r\n\r\n");
    EXPECT_EQ(first.receiveAll(), kOk);
    std::string answer;
    for (int attempt = 0; attempt < 3000 && answer != kOk; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        RawConnection again(server.port, "127.0.0.1");
        try {
            again.send("GET /page.html HTTP/1.1\r\n\r\n");
            answer = again.receiveAll();
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_EQ(answer, kOk);
}

// Behind a reverse proxy every connection comes from the proxy: each client it names in its last
// X-Forwarded-For hop has a share of its own, and the proxy's connections count against none. Any other
// client's X-Forwarded-For is not believed.
TEST(HttpServerLimits, BehindAProxyEveryClientItNamesHasItsOwnShare) {
    dedar::testing::TempFolder root;
    root.write("html/page.html", kPage);
    LiveStatus status{"2.1.3", std::chrono::system_clock::now()};
    EventBroadcaster events;
    HttpServer server(
        root.path() / "html", FormatSettings::german(), [] { return DateTime{2024, 3, 5, 14, 5, 9, 0}; },
        nullptr,
        HttpServerLimits{.connectionsPerAddress = 2,
                         .streamsPerAddress = 1,
                         .proxies = {std::string("\x7f\0\0\x01", 4)},
                         .threads = 1});
    server.serveLive(status, events);
    server.start("0");
    const int port = server.port();
    const auto request = [](const std::string& document, const std::string& forwardedFor) {
        return "GET " + document + " HTTP/1.1\r\nX-Forwarded-For: " + forwardedFor + "\r\n\r\n";
    };

    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(std::make_unique<RawConnection>(port, "127.0.0.1"));
    for (int i = 0; i < 3; ++i) {
        waiting[i]->send(request("/page.html", "10.0.0." + std::to_string(i)));
        EXPECT_EQ(waiting[i]->receiveAll(), kOk) << i;
    }

    const std::string streamHead = "HTTP/1.1 200 OK\r\n";
    RawConnection stream(port, "127.0.0.1");
    stream.send(request("/.dedar/events", "10.9.9.9, 10.0.0.1"));  // the first hop is the client's own word
    EXPECT_EQ(stream.receive(streamHead.size()), streamHead);
    RawConnection sameClient(port, "127.0.0.1");
    sameClient.send(request("/.dedar/events", "10.0.0.1"));
    EXPECT_EQ(sameClient.receiveAll(), kBusy);
    RawConnection otherClient(port, "127.0.0.1");
    otherClient.send(request("/.dedar/events", "10.0.0.1,10.0.0.2"));
    EXPECT_EQ(otherClient.receive(streamHead.size()), streamHead);

    RawConnection notAProxy(port, "127.0.0.2");
    notAProxy.send(request("/.dedar/events", "10.0.0.3"));
    EXPECT_EQ(notAProxy.receive(streamHead.size()), streamHead);
    RawConnection sameAddress(port, "127.0.0.2");
    sameAddress.send(request("/.dedar/events", "10.0.0.4"));
    EXPECT_EQ(sameAddress.receiveAll(), kBusy);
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
}  // namespace dedar::http
