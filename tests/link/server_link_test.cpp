#include "link/server_link.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "link/recording_target.h"
#include "support/dispatch_listener.h"
#include "support/dispatch_peer.h"
#include "support/temp_folder.h"

namespace dedar::link {
namespace {

using dedar::testing::DispatchListener;
using dedar::testing::DispatchPeer;
using dedar::testing::waitUntil;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::BuildThread;

const std::string kAccount = "KONFIG|DBACCOUNT|SYSDBA|x";

// Runs the event loop for the time given.
void runFor(milliseconds time) {
    const auto end = steady_clock::now() + time;
    waitUntil([&] { return steady_clock::now() >= end; });
}

// What the last report announces as the wait before the next attempt ("" when none).
std::string announcedWait(const std::vector<std::string>& reports) {
    static const std::string kAnnounce = "; neuer Versuch in ";
    if (reports.empty()) return {};
    const auto at = reports.back().find(kAnnounce);
    return at == std::string::npos ? std::string() : reports.back().substr(at + kAnnounce.size());
}

// The limit that a silence report names ("keine Daten seit 300 ms", "... seit 1,2 s"); zero when it names
// none.
milliseconds limitIn(const std::string& why) {
    static const std::regex kLimit(R"(^keine Daten seit (\d+)(?:,(\d))? (ms|s)$)");
    std::smatch match;
    if (!std::regex_match(why, match, kLimit)) return milliseconds(0);
    if (match[3] == "ms") return milliseconds(std::stoi(match[1]));
    return milliseconds(std::stoi(match[1]) * 1000 + (match[2].matched ? std::stoi(match[2]) * 100 : 0));
}

// What the link reports to its owner.
struct LinkEvents {
    std::vector<std::string> statuses;
    std::vector<bool> buttons;
    std::vector<std::string> failures;
    std::vector<std::string> reports;
    std::vector<std::string> downs;
    int connects = 0;
    int finishes = 0;

    explicit LinkEvents(ServerLink& link) {
        QObject::connect(&link, &ServerLink::statusPanelChanged,
                         [this](const std::string& text) { statuses.push_back(text); });
        QObject::connect(&link, &ServerLink::connectButtonEnabled,
                         [this](bool enabled) { buttons.push_back(enabled); });
        QObject::connect(&link, &ServerLink::readFailed,
                         [this](const std::string& message) { failures.push_back(message); });
        QObject::connect(&link, &ServerLink::connected, [this] { ++connects; });
        QObject::connect(&link, &ServerLink::down, [this](const std::string& why) { downs.push_back(why); });
        QObject::connect(&link, &ServerLink::linkFinished, [this] { ++finishes; });
        QObject::connect(&link, &ServerLink::reported,
                         [this](const std::string& text) { reports.push_back(text); });
    }
    std::string status() const { return statuses.empty() ? std::string() : statuses.back(); }
    // The reports from the given one on, each cut to the given length, so that the socket layer's own
    // wording of an error does not count.
    std::vector<std::string> reportsFrom(std::size_t first) const {
        return {reports.begin() + static_cast<std::ptrdiff_t>(std::min(first, reports.size())),
                reports.end()};
    }
};

class ServerLinkTest : public ::testing::Test {};

TEST_F(ServerLinkTest, ServesTheDispatchServerAcrossErrorsAndReconnects) {
    DispatchPeer peer;
    testing::RecordingTarget target;
    BuildThread builds;
    ServerLink link(target, "127.0.0.1", peer.port(), builds.runner());
    LinkEvents events(link);

    EXPECT_FALSE(link.isConnected());
    link.SendFrame("nobody listens");  // not connected: nothing happens

    link.activate();
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(waitUntil([&] { return events.status() == "Connecting..."; }));
    EXPECT_EQ(events.buttons, std::vector<bool>{false});
    link.activate();  // already connected: nothing happens
    EXPECT_TRUE(link.isConnected());

    ASSERT_TRUE(peer.enquire());
    EXPECT_EQ(peer.received(), "\x02\x06\x03");

    peer.send(
        "\x02UPDATE|EMITTEL|A 1\x03\x02"
        "FUNK|a|02\x03");
    ASSERT_TRUE(waitUntil([&] { return target.lines().size() == 2; }));
    EXPECT_EQ(target.lines(), (std::vector<std::string>{"fms A 1", "alarm"}));

    peer.send("\x02UPDATE|EMITTEL\x03");
    ASSERT_TRUE(waitUntil([&] { return events.failures.size() == 1; }));
    peer.send("\x02\x03");
    ASSERT_TRUE(waitUntil([&] { return events.failures.size() == 2; }));
    EXPECT_EQ(events.failures,
              (std::vector<std::string>{"List index out of bounds (2)", "List index out of bounds (0)"}));
    peer.send("\x02UPDATE|ANZEIGE\x03");
    ASSERT_TRUE(waitUntil([&] { return target.lines().size() == 3; }));
    EXPECT_EQ(target.last(), "anzeige");
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(events.finishes, 0);

    peer.close();
    ASSERT_TRUE(waitUntil([&] { return events.finishes == 1; }));
    EXPECT_EQ(events.status(), "Getrennt...");
    EXPECT_EQ(events.buttons.back(), true);
    EXPECT_FALSE(link.isConnected());

    link.activate();
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(waitUntil([&] { return events.status() == "Connecting..."; }));
    EXPECT_EQ(events.buttons.back(), false);
    ASSERT_TRUE(peer.enquire());
    EXPECT_EQ(peer.received(), "\x02\x06\x03");
}

TEST_F(ServerLinkTest, AccountMessageOpensTheDatabaseWhichIdentifiesItselfOverTheLink) {
    DispatchPeer peer;
    testing::RecordingTarget target;
    BuildThread builds;
    ServerLink link(target, "127.0.0.1", peer.port(), builds.runner());
    target.onOpen = [&link] {
        link.SendFrame("KONFIG|PROGRAMM|ZIVEREZUZODI");
        link.SendFrame("KONFIG|USER|ZIVEREZUZODI");
    };
    link.activate();
    ASSERT_TRUE(peer.accept());

    // The password "geheim" as the dispatch server scrambles it with the key 0xA5.
    peer.send(
        "\x05\x02KONFIG|DBPATH|dbhost|/data/kiv.fdb|\x03\x02KONFIG|DBACCOUNT|SYSDBA|"
        "\xc2\xc0\xcd\xc0\xcc\xc8\x03");

    ASSERT_TRUE(peer.waitForFrames(3));
    ASSERT_TRUE(waitUntil([&] { return target.lines().size() == 6 && !link.dispatching(); }));
    EXPECT_EQ(peer.received(),
              "\x02\x06\x03\x02KONFIG|PROGRAMM|ZIVEREZUZODI\x03\x02KONFIG|USER|ZIVEREZUZODI\x03");
    EXPECT_EQ(target.lines(), (std::vector<std::string>{"path /data/kiv.fdb", "host 127.0.0.1", "user SYSDBA",
                                                        "password geheim", "open", "status Verbunden"}));
}

TEST_F(ServerLinkTest, ResetByThePeerEndsTheLinkOnce) {
    DispatchPeer peer;
    testing::RecordingTarget target;
    BuildThread builds;
    ServerLink link(target, "127.0.0.1", peer.port(), builds.runner());
    LinkEvents events(link);
    link.activate();
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(waitUntil([&] { return events.status() == "Connecting..."; }));

    peer.reset();
    ASSERT_TRUE(waitUntil([&] { return events.finishes == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(events.finishes, 1);
    EXPECT_EQ(events.status(), "Getrennt...");
    EXPECT_EQ(events.buttons.back(), true);
    EXPECT_FALSE(link.isConnected());
}

TEST_F(ServerLinkTest, FailedConnectShowsGetrenntWithoutClosingTheDatabase) {
    testing::RecordingTarget target;
    BuildThread builds;
    ServerLink link(target, "127.0.0.1", static_cast<quint16>(dedar::testing::freePort()), builds.runner());
    LinkEvents events(link);

    link.activate();
    ASSERT_TRUE(waitUntil([&] { return events.status() == "Getrennt..."; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(events.buttons, std::vector<bool>{true});
    EXPECT_EQ(events.finishes, 0);
    EXPECT_FALSE(link.isConnected());
    EXPECT_FALSE(link.reconnectPending());  // reconnecting is off unless switched on
}

TEST(ReconnectDelayTest, DoublesFromOneSecondUpToThirtyAndStartsAgainAfterASuccess) {
    ReconnectDelay delay;
    std::vector<long> seconds;
    for (int i = 0; i < 7; ++i) seconds.push_back(static_cast<long>(delay.next().count() / 1000));
    EXPECT_EQ(seconds, (std::vector<long>{1, 2, 4, 8, 16, 30, 30}));
    delay.reset();
    EXPECT_EQ(delay.next().count(), 1000);
}

TEST(ReconnectDelayTest, AShorterFirstWaitDoublesUpToTheSameLongest) {
    ReconnectDelay delay(milliseconds(100), milliseconds(500));
    std::vector<long> waits;
    for (int i = 0; i < 5; ++i) waits.push_back(static_cast<long>(delay.next().count()));
    EXPECT_EQ(waits, (std::vector<long>{100, 200, 400, 500, 500}));
    delay.reset();
    EXPECT_EQ(delay.next().count(), 100);
}

// Whether each report begins with the expected text, which leaves out the socket layer's wording.
::testing::AssertionResult reportsBeginWith(const std::vector<std::string>& reports,
                                            const std::vector<std::string>& beginnings) {
    bool same = reports.size() == beginnings.size();
    for (std::size_t i = 0; same && i < reports.size(); ++i) same = reports[i].starts_with(beginnings[i]);
    if (same) return ::testing::AssertionSuccess();
    std::string shown;
    for (const auto& report : reports) shown += "\n  " + report;
    return ::testing::AssertionFailure() << "reports:" << shown;
}

TEST_F(ServerLinkTest, ReconnectsByItselfWhenThePeerGoesAwayAndComesBack) {
    testing::RecordingTarget target;
    auto peer = std::make_unique<DispatchPeer>();
    const quint16 port = peer->port();
    const std::string at = "127.0.0.1:" + std::to_string(port);
    BuildThread builds;
    ServerLink link(target, "127.0.0.1", port, builds.runner());
    link.setReconnect(true);
    LinkTiming timing;
    timing.worksAfter = std::chrono::milliseconds(0);
    link.setTiming(timing);
    LinkEvents events(link);

    link.activate();
    ASSERT_TRUE(peer->accept());
    ASSERT_TRUE(waitUntil([&] { return events.connects == 1; }));

    // The peer goes away: the link drops, the first attempt a second later fails.
    peer.reset();
    ASSERT_TRUE(waitUntil([&] { return events.reports.size() == 5; }));
    EXPECT_TRUE(reportsBeginWith(events.reports,
                                 {"Verbindungsversuch zu " + at, "Verbunden mit " + at,
                                  "Verbindung zu " + at + " getrennt: ", "Verbindungsversuch zu " + at,
                                  "Verbindung zu " + at + " fehlgeschlagen: "}));
    EXPECT_TRUE(events.reports[2].ends_with("; neuer Versuch in 1 s"));
    EXPECT_EQ(events.reports[4],
              "Verbindung zu " + at + " fehlgeschlagen: Connection refused; neuer Versuch in 2 s");
    EXPECT_EQ(events.finishes, 1);
    ASSERT_EQ(events.downs.size(), 2U);  // why each ended, as the socket says it
    EXPECT_EQ(events.downs[1], "Connection refused");

    // It comes back: the next attempt connects, and the ENQ is answered on the new link.
    peer = std::make_unique<DispatchPeer>(port);
    ASSERT_TRUE(peer->accept());
    ASSERT_TRUE(waitUntil([&] { return events.connects == 2; }));
    EXPECT_EQ(events.reportsFrom(5),
              (std::vector<std::string>{"Verbindungsversuch zu " + at, "Verbunden mit " + at}));
    EXPECT_EQ(events.status(), "Connecting...");
    ASSERT_TRUE(peer->enquire());
    EXPECT_EQ(peer->received(), "\x02\x06\x03");

    // A connection that did its work starts the delays from one second again.
    peer->sendFrame("KONFIG|DBACCOUNT|SYSDBA|x");
    ASSERT_TRUE(waitUntil([&] { return target.last() == "status Verbunden"; }));
    peer->close();
    ASSERT_TRUE(waitUntil([&] { return events.reports.size() == 8; }));
    EXPECT_TRUE(events.reports[7].ends_with("; neuer Versuch in 1 s")) << events.reports[7];
    ASSERT_TRUE(peer->accept());
    ASSERT_TRUE(waitUntil([&] { return events.connects == 3; }));
}

TEST_F(ServerLinkTest, TheButtonBringsAPendingAttemptForwardAndSwitchingOffCancelsIt) {
    testing::RecordingTarget target;
    const auto port = static_cast<quint16>(dedar::testing::freePort());
    BuildThread builds;
    ServerLink link(target, "127.0.0.1", port, builds.runner());
    link.setReconnect(true);
    LinkEvents events(link);

    link.activate();
    ASSERT_TRUE(waitUntil([&] { return events.reports.size() == 2; }));
    EXPECT_TRUE(link.reconnectPending());

    DispatchPeer peer(port);
    link.activate();  // "&Verbinden" while the automatic attempt waits
    EXPECT_FALSE(link.reconnectPending());
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(waitUntil([&] { return events.connects == 1; }));

    link.setReconnect(false);
    peer.close();
    ASSERT_TRUE(waitUntil([&] { return events.finishes == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(link.reconnectPending());
    EXPECT_FALSE(events.reports.back().find("neuer Versuch") != std::string::npos) << events.reports.back();
}

// A server that takes the connection and ends it at once, or before the account message came, or sooner
// than a connection needs to count as working, makes the waits grow; only one that worked resets them.
TEST_F(ServerLinkTest, WaitsGrowUntilAConnectionHasWorked) {
    DispatchPeer peer;
    testing::RecordingTarget target;
    BuildThread builds;
    ServerLink link(target, "127.0.0.1", peer.port(), builds.runner());
    link.setReconnect(true);
    LinkTiming timing;
    timing.firstRetry = milliseconds(100);
    timing.worksAfter = milliseconds(500);
    link.setTiming(timing);
    LinkEvents events(link);
    const auto opened = [&] { return target.last() == "status Verbunden"; };

    struct Case {
        const char* what;
        bool account;
        milliseconds open;  // how long the link stays before the peer ends it
        const char* nextWait;
    };
    const Case cases[] = {
        {"closed at once", false, milliseconds(0), "100 ms"},
        {"closed at once", false, milliseconds(0), "200 ms"},
        {"closed at once", false, milliseconds(0), "400 ms"},
        {"quiet past the working time", false, milliseconds(600), "800 ms"},
        {"account, closed soon", true, milliseconds(0), "1,6 s"},
        {"account, past the working time", true, milliseconds(600), "100 ms"},
        {"closed at once after one that worked", false, milliseconds(0), "200 ms"},
    };
    std::vector<steady_clock::time_point> accepted;
    link.activate();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(peer.accept()) << c.what;
        accepted.push_back(steady_clock::now());
        if (c.account) {
            peer.sendFrame(kAccount);
            ASSERT_TRUE(waitUntil(opened)) << c.what;
            target.forget();
        }
        runFor(c.open);
        peer.close();
        ASSERT_TRUE(waitUntil([&] { return events.finishes == static_cast<int>(i) + 1; })) << c.what;
        EXPECT_EQ(announcedWait(events.reports), c.nextWait) << c.what;
    }
    // The attempts come no sooner than announced: 100, 200 and 400 ms after the ends.
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_GE(accepted[i] - accepted[i - 1], milliseconds(100 << (i - 1))) << i;
}

// Nothing arriving for longer than the silence limit, or three times the longest gap between two ENQs,
// ends the link as the peer's close would; a build under way changes nothing of it.
TEST_F(ServerLinkTest, ALinkSilentForLongerThanItsLimitIsDroppedAndTriedAgain) {
    DispatchPeer peer;
    testing::RecordingTarget target;
    BuildThread builds;
    ServerLink link(target, "127.0.0.1", peer.port(), builds.runner());
    link.setReconnect(true);
    LinkTiming timing;
    timing.firstRetry = milliseconds(100);
    timing.silence = milliseconds(300);
    link.setTiming(timing);
    LinkEvents events(link);
    link.activate();
    ASSERT_TRUE(peer.accept());

    // ENQs keep the link, during a build of a second too.
    std::atomic<bool> buildEnded = false;
    target.onBuild = [&buildEnded] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        buildEnded = true;
    };
    peer.sendFrame("FUNK|a|02");
    const auto limit = steady_clock::now() + std::chrono::seconds(60);
    while (!buildEnded && steady_clock::now() < limit) {
        ASSERT_TRUE(peer.enquire());
        runFor(milliseconds(30));
    }
    ASSERT_TRUE(buildEnded);
    EXPECT_EQ(events.downs.size(), 0U);

    // Then silence, from the last byte on.
    auto quietFrom = steady_clock::now();
    peer.sendFrame("nothing to dispatch");
    ASSERT_TRUE(waitUntil([&] { return events.downs.size() == 1; }));
    EXPECT_GE(steady_clock::now() - quietFrom, milliseconds(300));
    // 300 ms, unless a busy machine stretched a gap between two ENQs past 100 ms.
    EXPECT_GE(limitIn(events.downs.back()), milliseconds(300)) << events.downs.back();
    EXPECT_EQ(events.status(), "Getrennt...");
    EXPECT_EQ(events.reports.back(), "Verbindung zu 127.0.0.1:" + std::to_string(peer.port()) +
                                         " getrennt: " + events.downs.back() + "; neuer Versuch in 100 ms");
    EXPECT_EQ(events.finishes, 1);

    // The next link: ENQs 250 ms apart make the limit three times that.
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.enquire());
    runFor(milliseconds(250));
    ASSERT_TRUE(peer.enquire());
    quietFrom = steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return events.downs.size() == 2; }));
    // The gap as the link measured it may be longer on a busy machine, never shorter.
    EXPECT_GE(limitIn(events.downs.back()), milliseconds(750)) << events.downs.back();
    EXPECT_GE(steady_clock::now() - quietFrom, milliseconds(750));
    ASSERT_TRUE(peer.accept());
}

// The peer's end of the link is reported at once, and the next attempt scheduled, while the messages the
// link brought are still being built; the next link's messages wait until they are done and the old
// link's session has ended, so that its account message opens the database afresh.
TEST_F(ServerLinkTest, ADropIsReportedAtOnceAndTheNextLinkWaitsForTheOldLinksBacklog) {
    DispatchPeer peer;
    testing::RecordingTarget target;
    BuildThread builds;
    ServerLink link(target, "127.0.0.1", peer.port(), builds.runner());
    link.setReconnect(true);
    LinkTiming timing;
    timing.firstRetry = milliseconds(100);
    link.setTiming(timing);
    LinkEvents events(link);
    QObject::connect(&link, &ServerLink::linkFinished, [&target] { target.record("finished"); });
    link.activate();
    ASSERT_TRUE(peer.accept());

    constexpr int kWaiting = 200;
    std::string backlog = "\x02" + kAccount + "\x03";
    std::vector<std::string> expected = {"user SYSDBA", "password " + link::XorText("x", kDefaultPasswordKey),
                                         "open", "status Verbunden"};
    for (int i = 0; i < kWaiting; ++i) {
        backlog += "\x02UPDATE|EMITTEL|A " + std::to_string(i) + "\x03";
        expected.push_back("fms A " + std::to_string(i));
    }
    target.onBuild = [] { std::this_thread::sleep_for(milliseconds(5)); };
    peer.send(backlog);
    peer.close();

    ASSERT_TRUE(waitUntil([&] { return events.downs.size() == 1; }));
    EXPECT_GT(link.waiting(), 0U);
    EXPECT_EQ(events.status(), "Getrennt...");
    EXPECT_EQ(announcedWait(events.reports), "100 ms");
    EXPECT_EQ(events.finishes, 0);

    ASSERT_TRUE(peer.accept());
    EXPECT_GT(link.waiting(), 0U);
    peer.sendFrame("KONFIG|DBACCOUNT|NEU|x");
    ASSERT_TRUE(waitUntil([&] { return target.last() == "status Verbunden" && events.finishes == 1; }));
    expected.insert(expected.end(),
                    {"finished", "user NEU", "password " + link::XorText("x", kDefaultPasswordKey), "open",
                     "status Verbunden"});
    EXPECT_EQ(target.lines(), expected);
    EXPECT_TRUE(link.isConnected());
}

// The dispatch server's account message, whose build holds its thread up, then 200 ms later a message
// and an ENQ.
class EnquiryDuringABuildTest : public ::testing::Test {
protected:
    static constexpr const char* kAck = "\x02\x06\x03";

    // Plays the dispatch server until the account's and the message's builds have ended; afterTheAck
    // returns what else the peer received. Then the link goes, and every byte that came back is returned.
    std::string play(const std::function<std::string()>& afterTheAck) {
        std::string answers;
        std::thread peer([&] {
            if (!server.accept()) return;
            server.send("\x02" + kAccount + "\x03");
            std::this_thread::sleep_for(milliseconds(200));
            server.send(
                "\x02"
                "FUNK|a|02\x03\x05");
            answers = server.receive(3);
            answers += afterTheAck();
        });
        link->activate();
        const bool built = waitUntil([&] { return target.lines().size() == 5; });
        peer.join();
        EXPECT_TRUE(built);
        link.reset();
        EXPECT_EQ(target.lines(), (std::vector<std::string>{
                                      "user SYSDBA", "password " + link::XorText("x", kDefaultPasswordKey),
                                      "open", "status Verbunden", "alarm"}));
        return answers + server.receive(64);
    }

    DispatchListener server;
    testing::RecordingTarget target;
    BuildThread builds;
    std::unique_ptr<ServerLink> link = std::make_unique<ServerLink>(
        target, "127.0.0.1", static_cast<quint16>(server.port()), builds.runner());
};

// A build that holds its thread up (a slow database) lets every ENQ be answered at once, each once, and
// the message that came meanwhile is built after it.
TEST_F(EnquiryDuringABuildTest, IsAnsweredWhileTheBuildHoldsItsThreadUp) {
    std::atomic<bool> acknowledged = false;
    bool acknowledgedDuringTheCall = false;
    target.onOpen = [&] {
        const auto limit = steady_clock::now() + std::chrono::seconds(10);
        while (!acknowledged && steady_clock::now() < limit) std::this_thread::sleep_for(milliseconds(5));
        acknowledgedDuringTheCall = acknowledged;
    };
    const std::string answers = play([&] {
        acknowledged = true;
        server.send("\x05");
        return server.receive(3);
    });
    EXPECT_TRUE(acknowledgedDuringTheCall);
    EXPECT_EQ(answers, std::string(kAck) + kAck);
}

// A build that ends because the program stops drops whatever waits.
TEST_F(ServerLinkTest, ABuildEndedByAStopDropsWhatWaits) {
    DispatchPeer peer;
    testing::RecordingTarget target;
    target.onBuild = [] { throw LinkStopped{}; };
    BuildThread builds;
    ServerLink link(target, "127.0.0.1", peer.port(), builds.runner());
    link.activate();
    ASSERT_TRUE(peer.accept());
    peer.send(
        "\x02"
        "FUNK|a|02\x03\x02UPDATE|EMITTEL|A 1\x03");
    ASSERT_TRUE(
        waitUntil([&] { return !target.lines().empty() && link.waiting() == 0 && !link.dispatching(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(target.lines(), std::vector<std::string>{"alarm"});
}

}  // namespace
}  // namespace dedar::link
