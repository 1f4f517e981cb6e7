#include "link/server_link.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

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
    int disconnects = 0;

    explicit LinkEvents(ServerLink& link) {
        QObject::connect(&link, &ServerLink::statusPanelChanged,
                         [this](const std::string& text) { statuses.push_back(text); });
        QObject::connect(&link, &ServerLink::connectButtonEnabled,
                         [this](bool enabled) { buttons.push_back(enabled); });
        QObject::connect(&link, &ServerLink::readFailed,
                         [this](const std::string& message) { failures.push_back(message); });
        QObject::connect(&link, &ServerLink::disconnected, [this] { ++disconnects; });
    }
    std::string status() const { return statuses.empty() ? std::string() : statuses.back(); }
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
    target.host = link.host();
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
}

}  // namespace
}  // namespace dedar::link
