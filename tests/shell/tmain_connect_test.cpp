// Tmain against a real dispatch peer and the real Firebird server: the database session that the link
// opens, the after-connect sequence, and what happens when opening or the sequence fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <string>

#include "shell/tmain_world.h"

namespace dedar::shell {
namespace {

using testing::Names;
using testing::ProgramSettings;
using testing::TmainWorld;
using testing::waitUntil;

// The frames received since the given count.
Names framesSince(const TmainWorld& world, std::size_t count) {
    const auto& frames = world.peer.frames();
    return {frames.begin() + static_cast<std::ptrdiff_t>(std::min(count, frames.size())), frames.end()};
}

TEST(TmainConnect, OpensTheSessionAnnouncesItselfBuildsEveryPageAndDoesItAgainAfterAReconnect) {
    TmainWorld world;
    world.writeSettings({});
    Names pagesWhenConnected;
    world.observer.onStatus = [&](const std::string& text) {
        if (text == "Verbunden") pagesWhenConnected = world.pageNames();
    };
    world.start();
    ASSERT_TRUE(world.linkUp());
    EXPECT_EQ(world.observer.buttons, std::vector<bool>{false});

    ASSERT_TRUE(world.peer.enquire());
    EXPECT_EQ(world.peer.frames(), Names{"\x06"});

    world.peer.sendFrame(world.pathMessage());
    ASSERT_TRUE(world.peer.enquire());
    EXPECT_FALSE(world.probe().session().isOpen());  // the path alone opens nothing

    // An ENQ in the same read is answered before the account message is handled.
    world.peer.send("\x02" + world.accountMessage() + "\x03\x05");
    ASSERT_TRUE(waitUntil([&] { return world.observer.status() == "Verbunden"; }));
    EXPECT_TRUE(world.probe().session().isOpen());
    ASSERT_TRUE(world.peer.waitForFrames(5));
    EXPECT_EQ(world.peer.frames(),
              (Names{"\x06", "\x06", "\x06", testing::kIdentification[0], testing::kIdentification[1]}));
    EXPECT_EQ(pagesWhenConnected, testing::kPagesAtConnect);
    EXPECT_EQ(world.observer.statuses, (Names{"Connecting...", "Verbunden"}));
    EXPECT_EQ(world.tmain->displayOperation(), "46");

    // The session is open: the account message only shows the status again.
    world.clearPages();
    const auto before = world.peer.frames().size();
    world.peer.sendFrame(world.accountMessage());
    ASSERT_TRUE(world.peer.enquire());
    EXPECT_EQ(framesSince(world, before), Names{"\x06"});
    EXPECT_EQ(world.pageNames(), Names{});
    EXPECT_EQ(world.observer.statuses, (Names{"Connecting...", "Verbunden", "Verbunden"}));

    world.peer.close();
    ASSERT_TRUE(world.linkDown());
    EXPECT_EQ(world.observer.buttons.back(), true);
    EXPECT_FALSE(world.probe().link().isConnected());

    // "&Verbinden": the same host and port; this time the path names the link's own host (five fields).
    world.tmain->connect_buttonClick();
    ASSERT_TRUE(world.linkUp());
    EXPECT_EQ(world.peer.accepted(), 2);
    EXPECT_EQ(world.probe().link().host(), "127.0.0.1");
    EXPECT_EQ(world.observer.buttons.back(), false);
    world.peer.sendFrame("KONFIG|DBPATH|anderswo|" + world.database.path() + "|");
    world.peer.sendFrame(world.accountMessage());
    ASSERT_TRUE(waitUntil([&] { return world.observer.status() == "Verbunden"; }));
    ASSERT_TRUE(world.peer.waitForFrames(2));
    EXPECT_EQ(world.peer.messages(), testing::kIdentification);
    EXPECT_EQ(pagesWhenConnected, testing::kPagesAtConnect);
    EXPECT_EQ(world.probe().session().host, "127.0.0.1");

    EXPECT_EQ(world.observer.errors, Names{});
    EXPECT_EQ(world.observer.offEventThread, 0);
}

// Stored text reaches the pages byte for byte whatever character set the database declares, also a
// character that Windows-1252 lacks.
TEST(TmainConnect, StoredTextReachesThePagesAsStoredInEveryCharacterSet) {
    const struct {
        const char* characterSet;
        const char* type;  // UTF-8, as the script stores it
        std::string stored;
    } cases[] = {
        {"WIN1252", "F\u00fchrung", "F\xfchrung"},
        {"UTF8", "\u0141\u00f3d\u017a", "\xc5\x81\xc3\xb3\x64\xc5\xba"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.characterSet);
        TmainWorld world(c.characterSet);
        world.database.execute(std::string("UPDATE EINSATZMITTEL SET TYP = '") + c.type +
                               "' WHERE RUFNAME = 'ELW 1';");
        world.writeSettings({});
        world.start();
        ASSERT_TRUE(world.linkUp());
        ASSERT_TRUE(world.openDatabase());
        ASSERT_TRUE(world.peer.waitForFrames(2));
        EXPECT_EQ(world.peer.messages(), testing::kIdentification);
        EXPECT_EQ(world.pageNames(), testing::kPagesAtConnect);
        const std::string page = world.page("2.html");
        EXPECT_NE(page.find("<td>" + c.stored + "</td>"), std::string::npos) << page;
        EXPECT_EQ(world.observer.errors, Names{});
    }
}

// However the link ends, the session closes; pages, the upload queue and the FTP timer stay as they are.
TEST(TmainConnect, LinkLossClosesTheSessionAndLeavesPagesQueueAndTimer) {
    const struct {
        const char* name;
        void (testing::DispatchPeer::*end)();
    } cases[] = {{"orderly close", &testing::DispatchPeer::close}, {"reset", &testing::DispatchPeer::reset}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TmainWorld world;
        ProgramSettings settings;
        settings.ftpUpload = true;  // no FTP server named: the pass stops at connecting, the queue stays
        world.writeSettings(settings);
        world.start();
        ASSERT_TRUE(world.linkUp());
        ASSERT_TRUE(world.openDatabase());
        const Names queue = world.probe().liste().entries();
        EXPECT_EQ(queue.size(), testing::kPagesAtConnect.size());
        EXPECT_TRUE(world.probe().ftp_timer().isActive());

        (world.peer.*c.end)();
        ASSERT_TRUE(world.linkDown());
        EXPECT_EQ(world.observer.buttons.back(), true);
        EXPECT_EQ(world.pageNames(), testing::kPagesAtConnect);
        EXPECT_EQ(world.probe().liste().entries(), queue);
        EXPECT_TRUE(world.probe().ftp_timer().isActive());
        EXPECT_EQ(world.probe().ftp_timer().interval(), 120000);
        EXPECT_EQ(world.observer.errors, Names{});
    }
}

// "link up, database down" as the last status event of the stream tells it.
std::string lastStatus(const std::string& stream) {
    static const std::regex status(
        R"re(event: status\ndata: \{"link":"(\w+)","since":"[^"]+","database":"(\w+)")re");
    std::string shown;
    for (std::sregex_iterator it(stream.begin(), stream.end(), status), end; it != end; ++it)
        shown = "link " + (*it)[1].str() + ", database " + (*it)[2].str();
    return shown;
}

// The pages a stream was told of, each once (a page may be written twice in one build), sorted.
Names pageEvents(const std::string& stream) {
    Names pages;
    const std::string head = "event: page\ndata: ";
    for (auto at = stream.find(head); at != std::string::npos; at = stream.find(head, at + 1)) {
        const auto start = at + head.size();
        pages.push_back(stream.substr(start, stream.find('\n', start) - start));
    }
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

// An attachment that the database's administrator ends is noticed by the next build, whether its page
// maker raises (a vehicle update) or swallows the error (the alarm page): the loss is reported, the status
// leaves "Verbunden", and the next build or account message opens the session again with its whole
// after-connect sequence.
TEST(TmainConnect, LostDatabaseConnectionIsReportedAndTheSessionOpensAgain) {
    const struct {
        const char* noticedBy;
        bool reopenByBuild;  // else by an account message
    } cases[] = {{"UPDATE|EMITTEL|ELW 1", true}, {"FUNK|a|02", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noticedBy);
        TmainWorld world;
        world.writeSettings({});
        world.start();
        ASSERT_TRUE(world.linkUp());
        ASSERT_TRUE(world.openDatabase());
        ASSERT_TRUE(world.peer.waitForFrames(2));

        const auto stream = world.probe().events().subscribe([] {}, [] { return std::string(); });
        world.database.endAttachments();
        world.clearPages();
        world.peer.sendFrame(c.noticedBy);
        ASSERT_TRUE(waitUntil([&] { return !world.observer.errors.empty(); }));
        EXPECT_EQ(lastStatus(stream->take()), "link up, database down");
        ASSERT_TRUE(world.peer.enquire());
        ASSERT_EQ(world.observer.errors.size(), 1u);
        EXPECT_NE(world.observer.errors[0].find("shutdown"), std::string::npos) << world.observer.errors[0];
        EXPECT_EQ(world.observer.status(), "Connecting...");
        EXPECT_FALSE(world.probe().session().isOpen());
        EXPECT_EQ(world.pageNames(), Names{});

        world.peer.sendFrame(c.reopenByBuild ? std::string("FUNK|a|02") : world.accountMessage());
        ASSERT_TRUE(waitUntil([&] { return world.observer.status() == "Verbunden"; }));
        ASSERT_TRUE(waitUntil([&] { return world.peer.messages().size() == 4; }));
        EXPECT_TRUE(world.probe().session().isOpen());
        EXPECT_EQ(world.peer.messages(), (Names{testing::kIdentification[0], testing::kIdentification[1],
                                                testing::kIdentification[0], testing::kIdentification[1]}));
        EXPECT_EQ(world.pageNames(), testing::kPagesAtConnect);
        EXPECT_EQ(world.observer.errors.size(), 1u);
        EXPECT_EQ(lastStatus(stream->take()), "link up, database up");
    }
}

// With reconnecting switched off, a connect that fails shows "Getrennt..." and enables the button; nothing
// retries until "&Verbinden".
TEST(TmainConnect, FailedConnectWaitsForVerbindenWhenReconnectingIsOff) {
    TmainWorld world;
    const auto port = static_cast<quint16>(testing::freePort());
    ProgramSettings settings;
    settings.srvPort = std::to_string(port);
    settings.reconnect = false;
    world.writeSettings(settings);
    world.start();
    ASSERT_TRUE(waitUntil([&] { return world.observer.status() == "Getrennt..."; }));
    EXPECT_EQ(world.observer.statuses, Names{"Getrennt..."});
    EXPECT_EQ(world.observer.buttons, std::vector<bool>{true});
    EXPECT_EQ(world.observer.errors, Names{});
    EXPECT_FALSE(world.probe().link().reconnectPending());
    const std::string at = "127.0.0.1:" + std::to_string(port);
    ASSERT_EQ(world.observer.linkReports.size(), 2U);
    EXPECT_EQ(world.observer.linkReports[0], "Verbindungsversuch zu " + at);
    EXPECT_EQ(world.observer.linkReports[1], "Verbindung zu " + at + " fehlgeschlagen: Connection refused");

    testing::DispatchPeer server(port);
    world.tmain->connect_buttonClick();
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(waitUntil([&] { return world.observer.status() == "Connecting..."; }));
    server.sendFrame(world.pathMessage());
    server.sendFrame(world.accountMessage());
    ASSERT_TRUE(waitUntil([&] { return world.observer.status() == "Verbunden"; }));
    ASSERT_TRUE(server.waitForFrames(2));
    EXPECT_EQ(server.messages(), testing::kIdentification);
}

// Without anyone pressing "&Verbinden" the link comes back after it dropped, the after-connect sequence runs
// again, and open screens hear of the link, the database and every page written.
TEST(TmainConnect, ReconnectsByItselfAndTellsOpenScreens) {
    TmainWorld world;
    world.writeSettings({});
    world.start();
    const auto stream = world.probe().events().subscribe([] {}, [] { return std::string(); });
    ASSERT_TRUE(world.linkUp());
    // Up once the server is heard on the link, not when the system has accepted the connection.
    EXPECT_EQ(lastStatus(stream->take()), "");
    ASSERT_TRUE(world.peer.enquire());
    EXPECT_EQ(lastStatus(stream->take()), "link up, database down");
    ASSERT_TRUE(world.openDatabase());
    std::string events = stream->take();
    EXPECT_EQ(pageEvents(events), testing::kPagesAtConnect);
    EXPECT_EQ(lastStatus(events), "link up, database up");
    EXPECT_TRUE(
        world.probe().liveStatus().json(std::chrono::system_clock::now()).find(R"("lastMessage":")") !=
        std::string::npos);

    world.peer.close();
    ASSERT_TRUE(world.linkDown());
    events = stream->take();
    EXPECT_EQ(lastStatus(events), "link down, database down");
    EXPECT_TRUE(world.probe().link().reconnectPending());

    ASSERT_TRUE(world.linkUp());
    EXPECT_EQ(world.peer.accepted(), 2);
    ASSERT_TRUE(world.openDatabase());
    ASSERT_TRUE(world.peer.waitForFrames(2));
    EXPECT_EQ(world.peer.messages(), testing::kIdentification);
    events = stream->take();
    EXPECT_EQ(pageEvents(events), testing::kPagesAtConnect);
    EXPECT_EQ(lastStatus(events), "link up, database up");

    const std::string at = "127.0.0.1:" + std::to_string(world.peer.port());
    const Names& reports = world.observer.linkReports;
    ASSERT_EQ(reports.size(), 5U);
    EXPECT_EQ(reports[1], "Verbunden mit " + at);
    EXPECT_TRUE(reports[2].starts_with("Verbindung zu " + at + " getrennt: ")) << reports[2];
    EXPECT_TRUE(reports[2].ends_with("; neuer Versuch in 1 s")) << reports[2];
    EXPECT_EQ(reports[3], "Verbindungsversuch zu " + at);
    EXPECT_EQ(world.observer.errors, Names{});
}

// An open that fails leaves everything as it was; the next correct account message opens the session.
TEST(TmainConnect, FailedOpenIsReportedAndTheNextAccountMessageOpens) {
    const std::string wrongPassword = "Falsch-123";
    const struct {
        const char* name;
        std::function<Names(const TmainWorld&)> messages;
        const char* errorPart;  // a piece of the database's own message
    } cases[] = {
        {"wrong password",
         [&](const TmainWorld& w) {
             return Names{w.pathMessage(), w.accountMessage(wrongPassword)};
         },
         "password"},
        {"unreachable host",
         [](const TmainWorld& w) {
             return Names{"KONFIG|DBPATH|dedar-unreachable.invalid|" + w.database.path(), w.accountMessage()};
         },
         "dedar-unreachable.invalid"},
        {"account before any path", [](const TmainWorld& w) { return Names{w.accountMessage()}; },
         "file \"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TmainWorld world;
        world.writeSettings({});
        world.start();
        ASSERT_TRUE(world.linkUp());

        for (const auto& message : c.messages(world)) world.peer.sendFrame(message);
        ASSERT_TRUE(waitUntil([&] { return !world.observer.errors.empty(); }));
        ASSERT_EQ(world.observer.errors.size(), 1u);
        const std::string& error = world.observer.errors.front();
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        EXPECT_EQ(error.find("List index"), std::string::npos) << error;
        EXPECT_EQ(error.find(world.database.password()), std::string::npos) << "the password is shown";
        EXPECT_EQ(error.find(wrongPassword), std::string::npos) << "the password is shown";

        EXPECT_EQ(world.observer.statuses, Names{"Connecting..."});
        EXPECT_FALSE(world.probe().session().isOpen());
        ASSERT_TRUE(world.peer.enquire());  // the link is still up and served
        EXPECT_TRUE(world.probe().link().isConnected());
        EXPECT_EQ(world.peer.messages(), Names{});
        EXPECT_EQ(world.pageNames(), Names{});

        ASSERT_TRUE(world.openDatabase());
        EXPECT_TRUE(world.probe().session().isOpen());
        ASSERT_TRUE(world.peer.waitForFrames(3));
        EXPECT_EQ(world.peer.messages(), testing::kIdentification);
        EXPECT_EQ(world.pageNames(), testing::kPagesAtConnect);
        EXPECT_EQ(world.observer.errors.size(), 1u);
    }
}

// A lookup table that cannot be opened stops the sequence before it announces anything; the session stays
// open, so a further account message does not run the sequence again.
TEST(TmainConnect, MissingLookupTableStopsTheSequenceAndTheSessionStaysOpen) {
    TmainWorld world;
    world.database.execute("DROP TABLE PROTOKOLLE;");
    world.writeSettings({});
    world.start();
    ASSERT_TRUE(world.linkUp());

    world.peer.sendFrame(world.pathMessage());
    world.peer.sendFrame(world.accountMessage());
    ASSERT_TRUE(waitUntil([&] { return !world.observer.errors.empty(); }));
    EXPECT_NE(world.observer.errors.front().find("PROTOKOLLE"), std::string::npos)
        << world.observer.errors.front();
    EXPECT_TRUE(world.probe().session().isOpen());
    ASSERT_TRUE(world.peer.enquire());
    EXPECT_EQ(world.peer.messages(), Names{});
    EXPECT_EQ(world.pageNames(), Names{});
    EXPECT_EQ(world.observer.statuses, Names{"Connecting..."});

    world.peer.sendFrame(world.accountMessage());
    ASSERT_TRUE(waitUntil([&] { return world.observer.status() == "Verbunden"; }));
    ASSERT_TRUE(world.peer.enquire());
    EXPECT_EQ(world.peer.messages(), Names{});
    EXPECT_EQ(world.pageNames(), Names{});
    EXPECT_EQ(world.observer.errors.size(), 1u);

    // A new link closes the session first, so the sequence runs (and fails) again.
    world.peer.close();
    ASSERT_TRUE(world.linkDown());
    world.tmain->connect_buttonClick();
    ASSERT_TRUE(world.linkUp());
    world.peer.sendFrame(world.pathMessage());
    world.peer.sendFrame(world.accountMessage());
    ASSERT_TRUE(waitUntil([&] { return world.observer.errors.size() == 2; }));
    EXPECT_EQ(world.observer.errors[1], world.observer.errors[0]);
    EXPECT_EQ(world.observer.status(), "Connecting...");
}

// An upload interval that is no whole number fails after the pages are built, before the timer is touched:
// the timer keeps the interval and state of the connect before, and no pass runs.
TEST(TmainConnect, UploadIntervalThatIsNoNumberLeavesTheTimerAsItWas) {
    TmainWorld world;
    ProgramSettings settings;
    settings.interval = "60";
    world.writeSettings(settings);
    world.start();
    ASSERT_TRUE(world.linkUp());
    ASSERT_TRUE(world.openDatabase());
    EXPECT_EQ(world.probe().ftp_timer().interval(), 60000);
    EXPECT_FALSE(world.probe().ftp_timer().isActive());

    world.peer.close();
    ASSERT_TRUE(world.linkDown());
    world.clearPages();
    world.tmain->settings().uploadtime = "abc";
    world.tmain->settings().ftpupload = true;  // ticked now: a pass would show on ftplabel
    world.tmain->connect_buttonClick();
    ASSERT_TRUE(world.linkUp());
    world.peer.sendFrame(world.pathMessage());
    world.peer.sendFrame(world.accountMessage());
    ASSERT_TRUE(waitUntil([&] { return !world.observer.errors.empty(); }));
    ASSERT_TRUE(world.peer.enquire());

    EXPECT_NE(world.observer.errors.front().find("abc"), std::string::npos) << world.observer.errors.front();
    EXPECT_EQ(world.pageNames(), testing::kPagesAtConnect);
    EXPECT_EQ(world.peer.messages(), testing::kIdentification);
    EXPECT_EQ(world.probe().ftp_timer().interval(), 60000);
    EXPECT_FALSE(world.probe().ftp_timer().isActive());
    EXPECT_FALSE(world.probe().ftpTimerEnabled());
    EXPECT_EQ(world.observer.ftpLabels, Names{});
    EXPECT_NE(world.observer.status(), "Verbunden");
    EXPECT_TRUE(world.probe().session().isOpen());
}

}  // namespace
}  // namespace dedar::shell
