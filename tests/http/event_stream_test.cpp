/*
 * Pins down the text of server-sent events and how EventBroadcaster passes them on. A test
 * subscribes with two callbacks, one that is told of new bytes and one that gives the opening
 * text, then publishes and collects the queued bytes with take(). Bytes taken count against the
 * stream's limit until sent() reports them, and a stream is gone once its handle is released. The
 * last test does this from several threads at once.
 */
#include "http/event_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dedar::http {
namespace {

TEST(EventStreamTest, WireFormatOfEventsCommentsAndRetry) {
    const struct {
        std::string type, data, wire;
    } cases[] = {
        {"page", "1.html", "event: page\ndata: 1.html\n\n"},
        {"status", R"({"link":"up"})", "event: status\ndata: {\"link\":\"up\"}\n\n"},
        {"page", "", "event: page\ndata: \n\n"},
        // Line breaks cannot stand in one data line: each line gets its own, and the client joins them.
        {"x", "a\nb\r\nc\rd", "event: x\ndata: a\ndata: b\ndata: c\ndata: d\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(sseEvent(c.type, c.data), c.wire) << c.data;
    EXPECT_EQ(sseComment("keep-alive"), ": keep-alive\n\n");
    EXPECT_EQ(sseRetry(1000), "retry: 1000\n\n");
}

TEST(EventStreamTest, EveryStreamGetsItsOpeningThenEveryEventUntilItCloses) {
    EventBroadcaster events;
    int wakes = 0;
    auto first = events.subscribe([&] { ++wakes; }, [] { return std::string("hello\n\n"); });
    events.publishPage("1.html");
    // Subscribed after the first page event, so this stream must not see it: events are not
    // replayed to latecomers.
    auto second = events.subscribe([] {}, [] { return std::string(); });
    events.publishStatus(R"({"link":"down"})");
    events.keepAlive();
    EXPECT_EQ(events.streams(), 2U);

    EXPECT_EQ(first->take(),
              "hello\n\nevent: page\ndata: 1.html\n\nevent: status\ndata: {\"link\":\"down\"}\n\n"
              ": keep-alive\n\n");
    EXPECT_EQ(first->take(), "");
    // One wake for each publish and one for the keep-alive; opening the stream caused none,
    // although its opening text was waiting.
    EXPECT_EQ(wakes, 3);
    EXPECT_EQ(second->take(), "event: status\ndata: {\"link\":\"down\"}\n\n: keep-alive\n\n");

    second.reset();  // the client went away
    events.publishPage("2.html");
    EXPECT_EQ(events.streams(), 1U);
    EXPECT_EQ(first->take(), "event: page\ndata: 2.html\n\n");
    EXPECT_FALSE(first->dropped());
}

TEST(EventStreamTest, AStreamThatIsNotReadIsDroppedWhenItsQueueIsFullWhileOthersGoOn) {
    const std::string page = sseEvent("page", "1.html");
    // Room for three events: one is 26 bytes, so the limit is 78 and a fourth unread event would
    // make 104.
    EventBroadcaster events(page.size() * 3);
    int slowWakes = 0;
    auto slow = events.subscribe([&] { ++slowWakes; }, [] { return std::string(); });
    auto quick = events.subscribe([] {}, [] { return std::string(); });
    // The slow one takes its bytes but the client takes none of them: they still count.
    auto taking = events.subscribe([] {}, [] { return std::string(); });
    for (int i = 0; i < 5; ++i) {
        events.publishPage("1.html");
        const std::string taken = quick->take();
        EXPECT_EQ(taken, page);
        // Reporting the bytes as sent frees their room, so this stream never holds more than one
        // event.
        quick->sent(taken.size());
        (void)taking->take();
    }
    EXPECT_TRUE(taking->dropped());
    EXPECT_TRUE(slow->dropped());
    EXPECT_EQ(slow->take(), "");  // nothing half: the transport closes the stream
    EXPECT_EQ(slowWakes, 4);      // three queued, the fourth dropped it, the fifth no longer reached it
    EXPECT_FALSE(quick->dropped());
    // Dropped streams no longer count, even while their handles are still held here.
    EXPECT_EQ(events.streams(), 1U);
}

// Every stream takes whole events only, whatever opens and closes beside it.
TEST(EventStreamTest, StreamsOpenAndCloseWhileEventsArePublished) {
    EventBroadcaster events;
    const std::string page = sseEvent("page", "1.html");
    std::atomic<bool> stop = false;
    std::vector<std::thread> clients;
    std::atomic<int> received = 0;
    std::atomic<int> broken = 0;
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&] {
            while (!stop) {
                auto stream = events.subscribe([] {}, [] { return std::string(); });
                for (int i = 0; i < 10; ++i) {
                    const std::string taken = stream->take();
                    // Steps through the bytes one event at a time; a cut event at the end compares
                    // unequal and counts as broken.
                    for (std::size_t at = 0; at < taken.size(); at += page.size()) {
                        if (taken.compare(at, page.size(), page) == 0)
                            ++received;
                        else
                            ++broken;
                    }
                }
            }
        });
    }
    // Publishes at least 2000 events and goes on until some client has received one; the upper
    // bound ends the test if none ever does.
    for (int i = 0; i < 2000 || (received == 0 && i < 2000000); ++i) events.publishPage("1.html");
    stop = true;
    for (auto& client : clients) client.join();
    // Each handle dies at the end of its loop pass, so after the joins no stream may be left.
    EXPECT_EQ(events.streams(), 0U);
    EXPECT_GT(received, 0);
    EXPECT_EQ(broken, 0);
}

}  // namespace
}  // namespace dedar::http
