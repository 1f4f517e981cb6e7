// Messages of the dispatch server, sent over a real link to Tmain with an open session on the real
// Firebird server: which pages each one rewrites, in which order, and what a malformed one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "db/query.h"
#include "db/session.h"
#include "link/framing.h"
#include "shell/tmain_world.h"

namespace dedar::shell {
namespace {

using testing::Names;
using testing::TmainWorld;
using testing::waitUntil;

class TmainDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.startConnected());
        // From here on every written page is queued, so the queue tells what was written in which order.
        world.tmain->settings().ftpupload = true;
    }

    // An empty page folder and an empty queue.
    void forgetPages() {
        world.clearPages();
        while (!world.probe().liste().empty()) world.probe().liste().removeFront();
    }

    TmainWorld world;
};

TEST_F(TmainDispatch, EachMessageRewritesExactlyItsPagesInItsOrder) {
    const struct {
        std::string message;
        Names written;  // in the order written
    } cases[] = {
        {"UPDATE|EMITTEL|Florian 1/44-1", {"1.html", "2.html"}},
        {"UPDATE|EMITTEL|ELW 1", {"2.html"}},
        {"UPDATE|EMITTEL|O'Brien 1", {"5.html"}},
        {"UPDATE|EMITTEL|Geist 1", {}},  // its board does not exist
        {"UPDATE|EMITTEL|TLF 3", {}},    // on no board
        {"FUNK|a|x02y", {"alarm.html"}},
        {"FUNK|a|2", {}},
        {"funk|a|02", {}},
        {"UPDATE|ANZEIGE|x", {"tafel.html"}},
        // On display: the board first, then the last 24 hours with their report pages, the open
        // operations without theirs, last the operation's own page.
        {"EINSATZ|UPDATE|46",
         {"tafel.html", "42.html", "43.html", "45.html", "last24.html", "offene.html", "46.html"}},
        {"EINSATZ|UPDATE|47", {"42.html", "43.html", "45.html", "last24.html", "offene.html", "47.html"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        forgetPages();
        world.peer.sendFrame(c.message);
        ASSERT_TRUE(world.peer.enquire());
        EXPECT_EQ(world.probe().liste().entries(), c.written);
        Names sorted = c.written;
        std::ranges::sort(sorted);
        EXPECT_EQ(world.pageNames(), sorted);
    }
    EXPECT_EQ(world.observer.errors, Names{});
    EXPECT_EQ(world.peer.messages(), testing::kIdentification);
}

TEST_F(TmainDispatch, VehicleUpdateShowsTheVehiclesNewStatus) {
    const std::string before = world.page("2.html");
    EXPECT_NE(before.find("ELW 1</td><td>4</td>"), std::string::npos) << before;

    world.database.execute("UPDATE EINSATZMITTEL SET STATUS = '1' WHERE RUFNAME = 'ELW 1';");
    world.peer.sendFrame("UPDATE|EMITTEL|ELW 1");
    ASSERT_TRUE(world.peer.enquire());

    const std::string after = world.page("2.html");
    EXPECT_NE(after.find("ELW 1</td><td>1</td>"), std::string::npos) << after;
    EXPECT_EQ(world.probe().liste().entries(), Names{"2.html"});
}

// The board follows the option EINSATZANZEIGE as a display update finds it, and an operation update
// rewrites the board only for the operation that the last display update put on it.
TEST_F(TmainDispatch, DisplayUpdateDecidesWhichOperationUpdateRewritesTheBoard) {
    world.database.execute("UPDATE OPTIONEN SET WERT = '42' WHERE NAME = 'EINSATZANZEIGE';");
    forgetPages();
    world.peer.sendFrame("EINSATZ|UPDATE|42");  // still 46 on display
    ASSERT_TRUE(world.peer.enquire());
    EXPECT_EQ(world.probe().liste().entries(),
              (Names{"42.html", "43.html", "45.html", "last24.html", "offene.html"}));

    world.peer.sendFrame("UPDATE|ANZEIGE|egal");
    ASSERT_TRUE(world.peer.enquire());
    EXPECT_EQ(world.tmain->displayOperation(), "42");
    EXPECT_NE(world.page("tafel.html").find("Einsatz 42: Brand Wohnhaus"), std::string::npos)
        << world.page("tafel.html");

    forgetPages();
    world.peer.sendFrame("EINSATZ|UPDATE|42");
    ASSERT_TRUE(world.peer.enquire());
    EXPECT_EQ(world.probe().liste().entries(),
              (Names{"tafel.html", "42.html", "43.html", "45.html", "last24.html", "offene.html"}));

    world.database.execute("UPDATE OPTIONEN SET WERT = '-1' WHERE NAME = 'EINSATZANZEIGE';");
    world.peer.sendFrame("UPDATE|ANZEIGE|egal");
    ASSERT_TRUE(world.peer.enquire());
    EXPECT_EQ(world.tmain->displayOperation(), "-1");
    EXPECT_NE(world.page("tafel.html").find("Kein Einsatz auf der Tafel"), std::string::npos);
    EXPECT_EQ(world.observer.errors, Names{});
}

// How many statements the program's attachment holds prepared, as the server's monitoring shows them to
// another attachment of the same user.
long long statementsPreparedByTheProgram(const testing::FixtureDatabase& database) {
    const FormatSettings format = FormatSettings::german();
    db::Session probe(format);
    database.configure(probe);
    probe.open();
    return db::OpenQuery(
               probe,
               "SELECT COUNT(*) AS N FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION")
        ->asInteger("N");
}

// After every build the program frees the statements it prepared, so that the database owner's ALTER TABLE
// never waits for them.
TEST_F(TmainDispatch, NoStatementStaysPreparedAfterABuild) {
    EXPECT_EQ(statementsPreparedByTheProgram(world.database), 0);  // after the connect's builds
    for (const char* message : {"UPDATE|EMITTEL|%", "FUNK|a|02", "UPDATE|ANZEIGE|x", "EINSATZ|UPDATE|46"}) {
        SCOPED_TRACE(message);
        world.peer.sendFrame(message);
        ASSERT_TRUE(world.peer.enquire());
        EXPECT_EQ(statementsPreparedByTheProgram(world.database), 0);
    }
}

// Messages that wait behind each other rebuild each page once, after the last of them, from the newest
// data: the pages end as a paced message leaves them.
TEST_F(TmainDispatch, WaitingMessagesBuildTheirPagesOnceFromTheNewestData) {
    const Names tableaus{"1.html", "2.html", "5.html"};  // the boards that hold a vehicle
    const auto& session = world.probe().session();
    forgetPages();
    long long before = session.statementsRun();
    world.peer.sendFrame("UPDATE|EMITTEL|%");
    ASSERT_TRUE(world.peer.enquire());
    const long long oneBuild = session.statementsRun() - before;
    EXPECT_EQ(world.probe().liste().entries(), tableaus);

    world.database.execute("UPDATE EINSATZMITTEL SET STATUS = '1' WHERE RUFNAME = 'ELW 1';");
    forgetPages();
    std::string backlog;
    for (int i = 0; i < 200; ++i) backlog += link::Frame("UPDATE|EMITTEL|%");
    before = session.statementsRun();
    world.peer.send(backlog);
    ASSERT_TRUE(waitUntil([&] { return world.pageNames() == tableaus && world.probe().idle(); }));
    EXPECT_EQ(session.statementsRun() - before, oneBuild);
    EXPECT_EQ(world.probe().liste().entries(), tableaus);
    std::vector<std::string> pages;
    for (const auto& name : tableaus) pages.push_back(world.page(name));
    EXPECT_NE(pages[1].find("ELW 1</td><td>1</td>"), std::string::npos) << pages[1];

    forgetPages();
    world.peer.sendFrame("UPDATE|EMITTEL|%");
    ASSERT_TRUE(world.peer.enquire());
    for (std::size_t i = 0; i < tableaus.size(); ++i)
        EXPECT_EQ(world.page(tableaus[i]), pages[i]) << tableaus[i];
    EXPECT_EQ(world.observer.errors, Names{});
}

// A backlog that cannot be merged is worked off one build at a time through the event loop: an enquiry
// behind it is answered while messages still wait, and every message is dispatched in order.
TEST_F(TmainDispatch, EnquiryIsAnsweredBetweenTheBuildsOfABacklog) {
    std::string backlog;
    for (int i = 0; i < 20; ++i)
        backlog += link::Frame("UPDATE|ANZEIGE|x") + link::Frame("EINSATZ|UPDATE|47");
    backlog += link::Frame("FUNK|a|02");
    forgetPages();
    world.peer.send(backlog);
    ASSERT_TRUE(waitUntil([&] { return !world.pageNames().empty(); }));
    ASSERT_TRUE(world.peer.acknowledged());
    EXPECT_GT(world.probe().link().waiting(), 0u);
    ASSERT_TRUE(waitUntil([&] { return world.probe().idle(); }));
    ASSERT_TRUE(world.peer.enquire());
    EXPECT_EQ(world.probe().liste().entries(),
              (Names{"tafel.html", "42.html", "43.html", "45.html", "last24.html", "offene.html", "47.html",
                     "alarm.html"}));
    EXPECT_EQ(world.observer.errors, Names{});
}

// Updates that come in the read in which the server also closes the link all build their pages, and
// nothing is reported: the database they need is closed only after them.
TEST_F(TmainDispatch, UpdatesInTheReadThatEndsTheLinkAllBuildTheirPages) {
    std::string lastRead;
    for (const char* message : {"UPDATE|EMITTEL|Florian 1/44-1", "UPDATE|EMITTEL|O'Brien 1", "FUNK|a|x02y",
                                "UPDATE|ANZEIGE|x", "UPDATE|EMITTEL|ELW 1"})
        lastRead += link::Frame(message);
    forgetPages();
    world.peer.send(lastRead);
    world.peer.close();

    const Names built{"1.html", "2.html", "5.html", "alarm.html", "tafel.html"};
    ASSERT_TRUE(world.linkDown());
    EXPECT_TRUE(waitUntil([&] { return world.pageNames() == built && world.probe().idle(); },
                          std::chrono::seconds(20)));
    EXPECT_EQ(world.pageNames(), built);
    EXPECT_EQ(world.observer.errors, Names{});
}

// The error ends the read (a frame behind it in the same read is dropped); the link stays up and the next
// read is handled.
TEST_F(TmainDispatch, MalformedMessageIsReportedAndTheNextReadIsHandled) {
    const struct {
        std::string message;
        std::string error;
    } cases[] = {
        {"UPDATE|EMITTEL", "List index out of bounds (2)"},
        {"", "List index out of bounds (0)"},
        {"EINSATZ|UPDATE", "List index out of bounds (2)"},
        {"KONFIG|DBPATH|x", "List index out of bounds (3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        forgetPages();
        const auto errors = world.observer.errors.size();
        world.peer.send("\x02" + c.message +
                        "\x03\x02"
                        "FUNK|a|02\x03");
        ASSERT_TRUE(waitUntil([&] { return world.observer.errors.size() > errors; }));
        ASSERT_TRUE(world.peer.enquire());
        EXPECT_EQ(world.observer.errors.back(), c.error);
        EXPECT_EQ(world.pageNames(), Names{});

        world.peer.sendFrame("FUNK|a|02");
        ASSERT_TRUE(world.peer.enquire());
        EXPECT_EQ(world.pageNames(), Names{"alarm.html"});
        EXPECT_TRUE(world.probe().link().isConnected());
        EXPECT_TRUE(world.probe().session().isOpen());
        EXPECT_EQ(world.observer.status(), "Verbunden");
    }
    EXPECT_EQ(world.observer.errors.size(), std::size(cases));
}

// Without an open session the page makers write nothing; only a vehicle update, which catches nothing
// of its own, reports its error. The link serves on.
TEST(TmainDispatchClosed, MessagesBeforeTheDatabaseOpensWriteNothing) {
    TmainWorld world;
    world.writeSettings({});
    world.start();
    ASSERT_TRUE(world.linkUp());
    const struct {
        std::string message;
        bool reported;
    } cases[] = {
        {"UPDATE|EMITTEL|ELW 1", true},
        {"FUNK|a|02", false},
        {"UPDATE|ANZEIGE|x", false},
        {"EINSATZ|UPDATE|46", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto errors = world.observer.errors.size();
        world.peer.sendFrame(c.message);
        ASSERT_TRUE(world.peer.enquire());
        if (c.reported) {
            ASSERT_TRUE(waitUntil([&] { return world.observer.errors.size() == errors + 1; }));
            EXPECT_FALSE(world.observer.errors.back().empty());
        }
        ASSERT_TRUE(world.peer.enquire());
        EXPECT_EQ(world.observer.errors.size(), errors + (c.reported ? 1 : 0));
        EXPECT_EQ(world.pageNames(), Names{});
        EXPECT_TRUE(world.probe().link().isConnected());
    }
    EXPECT_EQ(world.tmain->displayOperation(), "");
    EXPECT_EQ(world.observer.statuses, Names{"Connecting..."});
}

}  // namespace
}  // namespace dedar::shell
