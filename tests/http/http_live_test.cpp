// The live endpoints of the page server against real clients (curl and plain sockets): the status as
// JSON, the event stream with its status, page and keep-alive lines, streams that end when their client
// goes or reads too slowly, and paths under /.dedar/ that never map to files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "http/event_stream.h"
#include "http/http_fixture.h"
#include "http/http_server.h"
#include "http/live_status.h"
#include "support/http_client.h"

namespace dedar::http {
namespace {

using namespace std::chrono_literals;
using dedar::testing::parseAnswer;
using dedar::testing::RawConnection;
using dedar::testing::roundTrip;
using dedar::testing::runProgram;

// 2024-03-05 14:30:00 UTC
const SystemTime kStart = SystemTime{} + 1709649000s;

const std::string kStreamHead =
    "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/event-stream\r\nCache-Control: "
    "no-store\r\n\r\n";

// The page server with the live endpoints, and a page folder that holds files named like them.
struct LiveServer {
    explicit LiveServer(HttpServerLimits limits = {}) {
        root.write("html/.dedar/status", "a file");
        root.write("html/.dedar/x", "a file");
        server = std::make_unique<HttpServer>(
            root.path() / "html", FormatSettings::german(), [] { return DateTime{2024, 3, 5, 14, 5, 9, 0}; },
            labels.callback(), limits);
        server->serveLive(status, events);
        server->start("0");
        port = server->port();
    }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port) + target;
    }
    // Waits until the number of open streams is as given; false when it does not come to that.
    bool streamsBecome(std::size_t count) const {
        for (int i = 0; i < 6000 && events.streams() != count; ++i) std::this_thread::sleep_for(10ms);
        return events.streams() == count;
    }

    dedar::testing::TempFolder root;
    LiveStatus status{"2.1.3", kStart};
    EventBroadcaster events;
    testing::LabelLog labels;
    std::unique_ptr<HttpServer> server;  // last: stops before what it serves
    int port = 0;
};

// Reads until the stream holds the text; returns everything read. Fails the test at the end of the stream.
std::string readUntil(RawConnection& connection, std::string& stream, const std::string& text) {
    while (stream.find(text) == std::string::npos) {
        const std::string byte = connection.receive(1);
        if (byte.empty()) {
            ADD_FAILURE() << "the stream ended before " << text << "; it held:\n" << stream;
            break;
        }
        stream += byte;
    }
    return stream;
}

std::unique_ptr<RawConnection> openStream(int port, std::string& stream) {
    auto connection = std::make_unique<RawConnection>(port);
    connection->send("GET /.dedar/events HTTP/1.1\r\nHost: dedar\r\nAccept: text/event-stream\r\n\r\n");
    readUntil(*connection, stream, "\"version\":\"2.1.3\"}\n\n");
    return connection;
}

TEST(HttpLiveTest, StatusIsJsonNotToBeCachedAndLeavesTheLabel) {
    LiveServer live;
    live.status.setLink(true, kStart + 5s);
    live.status.setDatabase(true, kStart + 6s);
    const auto result = runProgram({"curl", "-sS", "-i", "--max-time", "60", live.url("/.dedar/status?t=1")});
    ASSERT_EQ(result.exitCode, 0);
    const auto answer = parseAnswer(result.output);
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.headers,
              (std::vector<std::string>{"Connection: close", "Content-Type: application/json",
                                        "Cache-Control: no-store",
                                        "Content-Length: " + std::to_string(answer.body.size())}));
    EXPECT_TRUE(std::regex_match(
        answer.body, std::regex(R"re(\{"link":"up","since":"2024-03-05T14:30:05.000Z",)re"
                                R"re("database":"up",)re"
                                R"re("databaseSince":"2024-03-05T14:30:06.000Z","databaseError":null,)re"
                                R"re("lastMessage":null,"display":null,"alarm":null,)re"
                                R"re("linkError":null,"now":"[-0-9T:.]+Z","version":"2.1.3"\})re")))
        << answer.body;

    const auto head = runProgram({"curl", "-sS", "-I", "--max-time", "60", live.url("/.dedar/status")});
    EXPECT_EQ(parseAnswer(head.output).body, "");
    EXPECT_EQ(parseAnswer(head.output).headers.size(), 4U);
    live.server.reset();
    EXPECT_EQ(live.labels.texts(), std::vector<std::string>{});
}

TEST(HttpLiveTest, PathsUnderDedarNeverMapToFiles) {
    LiveServer live;
    const std::string notFound = "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    const struct {
        std::string request, answerStart;
    } cases[] = {
        {"GET /.dedar/x HTTP/1.1\r\n\r\n", notFound},  // a file of that name lies in the page folder
        {"GET /.dedar/ HTTP/1.1\r\n\r\n", notFound},
        {"GET /.dedar HTTP/1.1\r\n\r\n", notFound},
        {"GET /%2Ededar/x HTTP/1.1\r\n\r\n", notFound},
        {"GET \\.dedar\\status HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/json"},
        {"POST /.dedar/status HTTP/1.1\r\nContent-Length: 2\r\n\r\nab",
         "HTTP/1.1 405 Method Not Allowed\r\nConnection: close\r\nAllow: GET, HEAD\r\nContent-Length: "
         "0\r\n\r\n"},
        {"DELETE /.dedar/events HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n"},
        {"HEAD /.dedar/events HTTP/1.1\r\n\r\n", kStreamHead},
        // Beside them the pages are served as always.
        {"GET /.dedar-not.html HTTP/1.1\r\n\r\n", "HTTP/1.1 500 Internal Server Error\r\n"},
    };
    for (const auto& c : cases) {
        const std::string answer = roundTrip(live.port, c.request);
        EXPECT_TRUE(answer.starts_with(c.answerStart)) << c.request << "\n" << answer;
        EXPECT_EQ(answer.find("a file"), std::string::npos) << c.request;
    }

    // A server that is not given the live endpoints does not find them either.
    testing::PageServer plain;
    plain.writePage(".dedar/status", "a file");
    EXPECT_EQ(roundTrip(plain.port, "GET /.dedar/status HTTP/1.1\r\n\r\n"), notFound);
}

TEST(HttpLiveTest, StreamCarriesTheStatusThenPagesStatusChangesAndKeepAlives) {
    HttpServerLimits limits;
    limits.keepAliveSeconds = 1;
    LiveServer live(limits);
    std::string stream;
    auto connection = openStream(live.port, stream);
    EXPECT_TRUE(stream.starts_with(kStreamHead + "retry: 1000\n\nevent: status\ndata: {\"link\":\"down\","))
        << stream;

    live.events.publishPage("1.html");
    readUntil(*connection, stream, "event: page\ndata: 1.html\n\n");
    live.status.setLink(true, kStart + 1min);
    live.events.publishStatus(live.status.json(kStart + 1min));
    readUntil(*connection, stream,
              "event: status\ndata: {\"link\":\"up\",\"since\":\"2024-03-05T14:31:00.000Z\"");
    readUntil(*connection, stream, "\n\n: keep-alive\n\n");

    // curl, as a client that reads the stream until it gives up.
    live.events.publishPage("tafel.html");
    const auto result = runProgram({"curl", "-sS", "-N", "--max-time", "2", live.url("/.dedar/events")});
    EXPECT_EQ(result.exitCode, 28);  // the time ran out: the stream stays open
    EXPECT_TRUE(result.output.starts_with("retry: 1000\n\nevent: status\ndata: {\"link\":\"up\""))
        << result.output;
    EXPECT_NE(result.output.find("\n\n: keep-alive\n\n"), std::string::npos) << result.output;
}

TEST(HttpLiveTest, StreamsEndWhenTheirClientGoesAndWhenTheServerStops) {
    LiveServer live;
    std::string first, second, third;
    auto closing = openStream(live.port, first);
    auto resetting = openStream(live.port, second);
    auto staying = openStream(live.port, third);
    ASSERT_TRUE(live.streamsBecome(3));
    closing.reset();
    resetting->reset();
    EXPECT_TRUE(live.streamsBecome(1));

    live.server.reset();
    EXPECT_TRUE(staying->receiveAll().empty());  // the end of the stream, nothing more
    EXPECT_EQ(live.events.streams(), 0U);
}

// A client that stops reading is dropped once the kernel's buffers and its queue are full, with a reset; a
// client that reads goes on getting every event.
TEST(HttpLiveTest, ClientThatReadsTooSlowlyIsDroppedWhileOthersGoOn) {
    HttpServerLimits limits;
    limits.keepAliveSeconds = 3600;  // nothing but the events below
    LiveServer live(limits);
    std::string slowStream, quickStream;
    auto slow = openStream(live.port, slowStream);
    auto quick = openStream(live.port, quickStream);

    const std::string data(16 * 1024, 'x');
    const std::string event = sseEvent("page", data);
    int published = 0;
    while (live.events.streams() == 2 && published < 4000) {  // 64 MB at most
        live.events.publishPage(data);
        ++published;
        ASSERT_EQ(quick->receive(event.size()), event);
    }
    EXPECT_EQ(live.events.streams(), 1U) << "the slow client was never dropped";
    EXPECT_TRUE(slow->resetWithin(60s));  // what the kernel held for it is dropped with it

    live.events.publishPage("1.html");
    readUntil(*quick, quickStream, "event: page\ndata: 1.html\n\n");
}

// A client that never reads is closed once its own queue passes its capacity, or once the bytes being sent
// to it have not moved for the stall limit, whichever comes first; the reset frees what the kernel held.
// A client that reads gets every event meanwhile. The stalled stream is published less than its queue
// holds (32 MB, more than the kernel's buffers take), so that only the stall limit can close it.
TEST(HttpLiveTest, StreamThatNeverReadsIsClosedWithinItsLimitsWhileOthersGetTheirEvents) {
    const struct {
        const char* name;
        int stallSeconds;
        std::size_t capacity;
        int maxPublished;  // of 16 kB each
    } cases[] = {{"stalled", 1, std::size_t{256} * 1024 * 1024, 2000},
                 {"queue full", 3600, 1024 * 1024, 20000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServerLimits limits;
        limits.keepAliveSeconds = 3600;
        limits.streamStallSeconds = c.stallSeconds;
        dedar::testing::TempFolder root;
        EventBroadcaster events(c.capacity);
        LiveStatus status{"2.1.3", kStart};
        auto server = std::make_unique<HttpServer>(
            root.path(), FormatSettings::german(), [] { return DateTime{2024, 3, 5, 14, 5, 9, 0}; }, nullptr,
            limits);
        server->serveLive(status, events);
        server->start("0");
        std::string stuckStream, quickStream;
        auto stuck = openStream(server->port(), stuckStream);
        auto quick = openStream(server->port(), quickStream);

        const std::string event = sseEvent("page", std::string(16 * 1024, 'x'));
        bool reset = false;
        for (int published = 0; published < c.maxPublished && !reset; ++published) {
            events.publishPage(std::string(16 * 1024, 'x'));
            ASSERT_EQ(quick->receive(event.size()), event);
            reset = stuck->resetWithin(published % 100 == 0 ? 20ms : 0ms);
        }
        if (!reset) reset = stuck->resetWithin(std::chrono::seconds(c.stallSeconds) + 30s);
        EXPECT_TRUE(reset) << "the stream that never reads was never closed";
        events.publishPage("1.html");
        readUntil(*quick, quickStream, "event: page\ndata: 1.html\n\n");
        server.reset();
    }
}

// Streams have places of their own, apart from the page connections; one address holds at most its share.
TEST(HttpLiveTest, StreamsHaveTheirOwnCapAndEachAddressItsShare) {
    HttpServerLimits limits;
    limits.maxStreams = 2;
    limits.streamsPerAddress = 1;
    limits.connectionsPerAddress = 1;
    LiveServer live(limits);
    const std::string busy =
        "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 5\r\nContent-Length: "
        "0\r\n\r\n";
    const std::string request = "GET /.dedar/events HTTP/1.1\r\n\r\n";
    RawConnection first(live.port, "127.0.0.1");
    first.send(request);
    std::string stream;
    readUntil(first, stream, "\"version\":\"2.1.3\"}\n\n");
    RawConnection second(live.port, "127.0.0.1");
    second.send(request);
    EXPECT_EQ(second.receiveAll(), busy);

    RawConnection other(live.port, "127.0.0.2");
    other.send(request);
    std::string otherStream;
    readUntil(other, otherStream, "\"version\":\"2.1.3\"}\n\n");
    RawConnection third(live.port, "127.0.0.3");
    third.send(request);
    EXPECT_EQ(third.receiveAll(), busy);

    // The address's stream leaves its one page connection free.
    RawConnection page(live.port, "127.0.0.1");
    page.send("GET /.dedar/status HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(page.receiveAll().starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(live.events.streams(), 2U);
}

// The request deadline is for requests: a stream whose request came in pieces lives on past it.
TEST(HttpLiveTest, StreamBegunInPiecesOutlivesTheRequestDeadline) {
    HttpServerLimits limits;
    limits.requestTimeoutSeconds = 1;
    limits.keepAliveSeconds = 1;
    LiveServer live(limits);
    RawConnection connection(live.port);
    std::string stream;
    std::this_thread::sleep_for(100ms);
    connection.send("GET /.dedar/events HTTP/1.1\r\nHost: ");
    std::this_thread::sleep_for(100ms);
    connection.send("dedar\r\n\r\n");
    readUntil(connection, stream, "\"version\":\"2.1.3\"}\n\n");
    const auto begun = std::chrono::steady_clock::now();
    for (int keepAlive = 0; keepAlive < 3; ++keepAlive) {
        std::string next;
        readUntil(connection, next, ": keep-alive\n\n");
    }
    EXPECT_GT(std::chrono::steady_clock::now() - begun, 1500ms);
    EXPECT_EQ(live.events.streams(), 1U);
}

}  // namespace
}  // namespace dedar::http
