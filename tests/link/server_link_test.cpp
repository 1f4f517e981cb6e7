#include "link/server_link.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "link/recording_target.h"
#include "support/dispatch_peer.h"
#include "support/temp_folder.h"

namespace dedar::link {
namespace {

using dedar::testing::DispatchPeer;
using dedar::testing::waitUntil;

// What the link reports to its owner.
struct LinkEvents {
    std::vector<std::string> statuses;
    std::vector<bool> buttons;
    std::vector<std::string> failures;
    std::vector<std::string> reports;
    int connects = 0;
    int disconnects = 0;

    explicit LinkEvents(ServerLink& link) {
        QObject::connect(&link, &ServerLink::statusPanelChanged,
                         [this](const std::string& text) { statuses.push_back(text); });
        QObject::connect(&link, &ServerLink::connectButtonEnabled,
                         [this](bool enabled) { buttons.push_back(enabled); });
        QObject::connect(&link, &ServerLink::readFailed,
                         [this](const std::string& message) { failures.push_back(message); });
        QObject::connect(&link, &ServerLink::connected, [this] { ++connects; });
        QObject::connect(&link, &ServerLink::disconnected, [this] { ++disconnects; });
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
    ServerLink link(target, "127.0.0.1", peer.port());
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
    ASSERT_TRUE(waitUntil([&] { return target.log.size() == 2; }));
    EXPECT_EQ(target.log, (std::vector<std::string>{"fms A 1", "alarm"}));

    peer.send("\x02UPDATE|EMITTEL\x03");
    ASSERT_TRUE(waitUntil([&] { return events.failures.size() == 1; }));
    peer.send("\x02\x03");
    ASSERT_TRUE(waitUntil([&] { return events.failures.size() == 2; }));
    EXPECT_EQ(events.failures,
              (std::vector<std::string>{"List index out of bounds (2)", "List index out of bounds (0)"}));
    peer.send("\x02UPDATE|ANZEIGE\x03");
    ASSERT_TRUE(waitUntil([&] { return target.log.size() == 3; }));
    EXPECT_EQ(target.log.back(), "anzeige");
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(events.disconnects, 0);

    peer.close();
    ASSERT_TRUE(waitUntil([&] { return events.disconnects == 1; }));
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
    ServerLink link(target, "127.0.0.1", peer.port());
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
    EXPECT_EQ(peer.received(),
              "\x02\x06\x03\x02KONFIG|PROGRAMM|ZIVEREZUZODI\x03\x02KONFIG|USER|ZIVEREZUZODI\x03");
    EXPECT_EQ(target.log, (std::vector<std::string>{"path /data/kiv.fdb", "host 127.0.0.1", "user SYSDBA",
                                                    "password geheim", "open", "status Verbunden"}));
}

TEST_F(ServerLinkTest, ResetByThePeerEndsTheLinkOnce) {
    DispatchPeer peer;
    testing::RecordingTarget target;
    ServerLink link(target, "127.0.0.1", peer.port());
    LinkEvents events(link);
    link.activate();
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(waitUntil([&] { return events.status() == "Connecting..."; }));

    peer.reset();
    ASSERT_TRUE(waitUntil([&] { return events.disconnects == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(events.disconnects, 1);
    EXPECT_EQ(events.status(), "Getrennt...");
    EXPECT_EQ(events.buttons.back(), true);
    EXPECT_FALSE(link.isConnected());
}

TEST_F(ServerLinkTest, FailedConnectShowsGetrenntWithoutClosingTheDatabase) {
    testing::RecordingTarget target;
    ServerLink link(target, "127.0.0.1", static_cast<quint16>(dedar::testing::freePort()));
    LinkEvents events(link);

    link.activate();
    ASSERT_TRUE(waitUntil([&] { return events.status() == "Getrennt..."; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(events.buttons, std::vector<bool>{true});
    EXPECT_EQ(events.disconnects, 0);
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
    ServerLink link(target, "127.0.0.1", port);
    link.setReconnect(true);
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
    EXPECT_EQ(events.disconnects, 1);

    // It comes back: the next attempt connects, and the ENQ is answered on the new link.
    peer = std::make_unique<DispatchPeer>(port);
    ASSERT_TRUE(peer->accept());
    ASSERT_TRUE(waitUntil([&] { return events.connects == 2; }));
    EXPECT_EQ(events.reportsFrom(5),
              (std::vector<std::string>{"Verbindungsversuch zu " + at, "Verbunden mit " + at}));
    EXPECT_EQ(events.status(), "Connecting...");
    ASSERT_TRUE(peer->enquire());
    EXPECT_EQ(peer->received(), "\x02\x06\x03");

    // A success starts the delays from one second again.
    peer->close();
    ASSERT_TRUE(waitUntil([&] { return events.reports.size() == 8; }));
    EXPECT_TRUE(events.reports[7].ends_with("; neuer Versuch in 1 s")) << events.reports[7];
    ASSERT_TRUE(peer->accept());
    ASSERT_TRUE(waitUntil([&] { return events.connects == 3; }));
}

TEST_F(ServerLinkTest, TheButtonBringsAPendingAttemptForwardAndSwitchingOffCancelsIt) {
    testing::RecordingTarget target;
    const auto port = static_cast<quint16>(dedar::testing::freePort());
    ServerLink link(target, "127.0.0.1", port);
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
    ASSERT_TRUE(waitUntil([&] { return events.disconnects == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(link.reconnectPending());
    EXPECT_FALSE(events.reports.back().find("neuer Versuch") != std::string::npos) << events.reports.back();
}

}  // namespace
}  // namespace dedar::link
