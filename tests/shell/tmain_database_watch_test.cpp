// The database session heals itself: Tmain checks the attachment without waiting for a message, opens the
// database again with the account the dispatch server last sent when its server went away or refused the
// login, and rebuilds every page when it succeeds. Against the real Firebird server, reached through a
// relay of the test's own that can go away, with a Firebird user of the test's own that can be locked out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "http/live_status.h"
#include "shell/tmain_world.h"
#include "support/fixture_user.h"
#include "support/script_peer.h"

namespace dedar::shell {
namespace {

using namespace std::chrono_literals;
using testing::Names;
using testing::waitUntil;

// How the dispatch database stands in /.dedar/status.
struct DatabaseStatus {
    std::string state;
    std::string since;
    std::optional<std::string> error;
};

DatabaseStatus databaseStatus(const std::string& json) {
    static const std::regex field(
        R"re("database":"(\w+)","databaseSince":"([^"]+)","databaseError":(null|"((?:[^"\\]|\\.)*)"))re");
    std::smatch match;
    if (!std::regex_search(json, match, field)) return {"missing from " + json, "", std::nullopt};
    return {match[1].str(), match[2].str(),
            match[3].str() == "null" ? std::nullopt : std::optional<std::string>(match[4].str())};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The program's world with the database behind a relay, opened with the test's own user, checked every
// 0.1 s and opened again after 0.1 s, then after twice as long each time.
struct HealWorld {
    // Starts Tmain with the check interval in seconds; true once its link is up.
    bool start(const char* databaseCheck = "0.1") {
        testing::ProgramSettings settings;
        settings.databaseCheck = databaseCheck;
        world.writeSettings(settings);
        startRelay();
        relayPort = relay->port();
        world.start();
        world.probe().session().port = relayPort;
        world.probe().databaseWatch().setFirstRetry(100ms);
        return world.linkUp();
    }

    void startRelay() {
        std::vector<std::string> arguments{"--target", testing::firebirdPort()};
        if (relayPort != 0) arguments.insert(arguments.end(), {"--port", std::to_string(relayPort)});
        relay.emplace("tcp_relay.py", arguments);
    }

    void sendAccount() {
        world.peer.sendFrame(world.pathMessage());
        world.peer.sendFrame("KONFIG|DBACCOUNT|" + user.name() + "|" +
                             testing::scrambledByTheServer(user.password()));
    }

    DatabaseStatus status() const {
        return databaseStatus(world.probe().liveStatus().json(std::chrono::system_clock::now()));
    }

    // The lines that tell of a failed open, with their cause.
    Names failedOpens() const {
        Names lines;
        std::ranges::copy_if(world.observer.log, std::back_inserter(lines), [](const std::string& line) {
            return contains(line,
                            " nicht ge\xf6"
                            "ffnet: ");
        });
        return lines;
    }

    testing::TmainWorld world;
    testing::FixtureUser user{world.database};
    std::optional<testing::ScriptPeer> relay;
    std::uint16_t relayPort = 0;
};

// The database goes away under an open session, with no message coming: the check notices it, status and
// log say so with the cause, the program opens the database again by itself until it can, and then the
// after-connect sequence announces the program and rebuilds every page without any message.
TEST(TmainDatabaseWatch, LostDatabaseIsNoticedAndOpenedAgainWithoutAnyMessage) {
    const struct {
        const char* name;
        std::function<void(HealWorld&)> breakIt;
        std::function<void(HealWorld&)> mend;
        const char* refusal;  // a piece of the server's answer to a new open meanwhile
    } cases[] = {
        {"database server gone", [](HealWorld& w) { w.relay.reset(); }, [](HealWorld& w) { w.startRelay(); },
         "network request"},
        {"login refused",
         [](HealWorld& w) {
             w.user.setActive(false);
             w.user.endAttachments();
         },
         [](HealWorld& w) { w.user.setActive(true); }, "user name and password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HealWorld w;
        ASSERT_TRUE(w.start());
        w.sendAccount();
        ASSERT_TRUE(waitUntil([&] { return w.world.observer.status() == "Verbunden"; }));
        ASSERT_TRUE(w.world.peer.waitForFrames(2));
        ASSERT_EQ(w.status().state, "up");
        const auto stream = w.world.probe().events().subscribe([] {}, [] { return std::string(); });

        w.world.clearPages();
        const std::string brokenAt = http::isoUtc(std::chrono::system_clock::now());
        c.breakIt(w);
        // Two failed opens: the program goes on trying by itself.
        ASSERT_TRUE(waitUntil([&] { return w.failedOpens().size() >= 2; }));
        const DatabaseStatus down = w.status();
        EXPECT_EQ(down.state, "down");
        EXPECT_GE(down.since, brokenAt);
        ASSERT_TRUE(down.error.has_value());
        EXPECT_TRUE(contains(*down.error, c.refusal)) << *down.error;
        const std::string lastFailure = w.failedOpens().back();
        EXPECT_TRUE(contains(lastFailure, c.refusal)) << lastFailure;
        EXPECT_TRUE(contains(lastFailure, w.world.database.path())) << lastFailure;
        EXPECT_TRUE(std::ranges::any_of(
            w.world.observer.log, [](const std::string& line) { return contains(line, " getrennt: "); }));
        EXPECT_EQ(w.world.observer.status(), "Connecting...");
        EXPECT_FALSE(w.world.probe().session().isOpen());
        EXPECT_EQ(w.world.pageNames(), Names{});
        EXPECT_EQ(w.world.peer.messages(), testing::kIdentification);
        EXPECT_EQ(w.world.observer.errors, Names{});  // no error box for what heals itself
        EXPECT_TRUE(contains(stream->take(), R"("database":"down")"));

        c.mend(w);
        ASSERT_TRUE(waitUntil([&] { return w.world.observer.status() == "Verbunden"; }));
        ASSERT_TRUE(w.world.peer.waitForFrames(4));
        EXPECT_EQ(w.world.peer.messages(), (Names{testing::kIdentification[0], testing::kIdentification[1],
                                                  testing::kIdentification[0], testing::kIdentification[1]}));
        EXPECT_EQ(w.world.pageNames(), testing::kPagesAtConnect);
        const DatabaseStatus up = w.status();
        EXPECT_EQ(up.state, "up");
        EXPECT_GT(up.since, down.since);
        EXPECT_EQ(up.error, std::nullopt);
        EXPECT_TRUE(
            w.world.observer.log.back().ends_with(" wieder ge\xf6"
                                                  "ffnet"))
            << w.world.observer.log.back();
        EXPECT_TRUE(contains(stream->take(), R"("database":"up")"));
        EXPECT_EQ(w.world.observer.errors, Names{});
    }
}

// A change whose message comes, among ENQs, while the new open's build runs is built after that build, from
// the new data: the vehicle's page shows its new status.
TEST(TmainDatabaseWatch, AMessageDuringTheNewOpensBuildShowsItsChange) {
    HealWorld w;
    ASSERT_TRUE(w.start());
    w.sendAccount();
    ASSERT_TRUE(waitUntil([&] { return w.world.observer.status() == "Verbunden"; }));
    ASSERT_TRUE(w.world.peer.waitForFrames(2));
    w.relay.reset();
    ASSERT_TRUE(waitUntil([&] { return !w.failedOpens().empty(); }));

    w.world.clearPages();
    w.startRelay();
    // The new open has announced the program: its build of every page runs now.
    ASSERT_TRUE(w.world.peer.waitForFrames(4));
    w.world.database.execute("UPDATE EINSATZMITTEL SET STATUS = '1' WHERE RUFNAME = 'ELW 1';");
    w.world.peer.sendFrame("UPDATE|EMITTEL|ELW 1");
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(w.world.peer.acknowledged());
    ASSERT_TRUE(w.world.peer.enquire());

    EXPECT_EQ(w.world.pageNames(), testing::kPagesAtConnect);
    const std::string page = w.world.page("2.html");
    EXPECT_NE(page.find("ELW 1</td><td>1</td>"), std::string::npos) << page;
    EXPECT_EQ(w.world.observer.errors, Names{});
}

// With no check set ("0") a lost database is found only when it is next used: the default check, every
// 10 s, would have found it within the wait.
TEST(TmainDatabaseWatch, NoCheckWhenTheSettingSaysNone) {
    HealWorld w;
    ASSERT_TRUE(w.start("0"));
    w.sendAccount();
    ASSERT_TRUE(waitUntil([&] { return w.world.observer.status() == "Verbunden"; }));
    w.relay.reset();
    EXPECT_FALSE(waitUntil([&] { return !w.failedOpens().empty() || w.status().state != "up"; }, 13s));
    EXPECT_EQ(w.world.observer.status(), "Verbunden");
}

// An account that the database refuses is tried again with the same account until the database lets it in;
// the account message's own failure goes to the error box as before.
TEST(TmainDatabaseWatch, RefusedLoginIsTriedAgainUntilTheDatabaseLetsItIn) {
    HealWorld w;
    ASSERT_TRUE(w.start());
    w.user.setActive(false);
    w.sendAccount();
    ASSERT_TRUE(waitUntil([&] { return w.failedOpens().size() >= 2; }));
    ASSERT_EQ(w.world.observer.errors.size(), 1U);
    EXPECT_TRUE(contains(w.world.observer.errors[0], "user name and password")) << w.world.observer.errors[0];
    EXPECT_EQ(w.world.observer.statuses, Names{"Connecting..."});
    const DatabaseStatus down = w.status();
    EXPECT_EQ(down.state, "down");
    ASSERT_TRUE(down.error.has_value());
    EXPECT_TRUE(contains(*down.error, "user name and password")) << *down.error;
    EXPECT_EQ(w.world.peer.messages(), Names{});

    w.user.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return w.world.observer.status() == "Verbunden"; }));
    ASSERT_TRUE(w.world.peer.waitForFrames(2));
    EXPECT_EQ(w.world.peer.messages(), testing::kIdentification);
    EXPECT_EQ(w.world.pageNames(), testing::kPagesAtConnect);
    EXPECT_EQ(w.status().state, "up");
    EXPECT_EQ(w.status().error, std::nullopt);
    EXPECT_EQ(w.world.observer.errors.size(), 1U);
}

// When the link closes, the session is closed on purpose: nothing checks it or opens it again until the
// dispatch server sends its account anew.
TEST(TmainDatabaseWatch, ClosedLinkStopsTheWatch) {
    HealWorld w;
    ASSERT_TRUE(w.start());
    w.sendAccount();
    ASSERT_TRUE(waitUntil([&] { return w.world.observer.status() == "Verbunden"; }));
    w.world.peer.close();
    ASSERT_TRUE(w.world.linkDown());
    EXPECT_FALSE(w.world.probe().databaseWatch().wanted());
    EXPECT_FALSE(w.world.probe().databaseWatch().reopenPending());
    EXPECT_EQ(w.status().state, "down");
    EXPECT_EQ(w.status().error, std::nullopt);
    EXPECT_EQ(w.failedOpens(), Names{});
}

}  // namespace
}  // namespace dedar::shell
