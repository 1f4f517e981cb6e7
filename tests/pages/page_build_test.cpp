#include "pages/page_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pages/connect_pages.h"
#include "pages/operation_pages.h"
#include "pages/operation_world.h"

namespace dedar::pages {
namespace {

using Names = std::vector<std::string>;

class PageBuildTest : public ::testing::Test {
protected:
    testing::OperationWorld world;
};

constexpr const char* kOperationRow = "SELECT * FROM einsaetze WHERE einsatznummer=?";

// How often each operation's row was read.
std::map<db::Param, int> rowReadsByOperation(const std::vector<db::Session::LoggedStatement>& log) {
    std::map<db::Param, int> reads;
    for (const auto& statement : log)
        if (statement.sql == kOperationRow) ++reads[statement.params.at(0)];
    return reads;
}

TEST_F(PageBuildTest, ConnectionRunsEveryStatementOnceAndBuildsEachReportPageOnce) {
    world.settings.tableau = false;
    std::vector<db::Session::LoggedStatement> log;
    const long long before = world.session.statementsRun();
    world.session.logStatements(&log);
    makeConnectPages(world.context);
    world.session.logStatements(nullptr);

    const Names pages{"42.html", "43.html",     "45.html",     "46.html",
                      "47.html", "last24.html", "offene.html", "tafel.html"};
    EXPECT_EQ(world.pageNames(), pages);
    for (const auto& name : pages) EXPECT_EQ(world.page(name), testing::expectedOperationPage(name)) << name;
    EXPECT_EQ(world.queue.entries(), (Names{"42.html", "43.html", "45.html", "last24.html", "46.html",
                                            "47.html", "offene.html", "tafel.html"}));

    // What the server was asked, each thing once: the log holds every statement that ran.
    EXPECT_EQ(static_cast<long long>(log.size()), world.session.statementsRun() - before);
    std::set<std::pair<std::string, std::vector<db::Param>>> asked;
    for (const auto& statement : log)
        EXPECT_TRUE(asked.emplace(statement.sql, statement.params).second) << "run twice: " << statement.sql;
    std::set<db::Param> tagsLookedUp;
    for (const auto& statement : log)
        if (statement.sql.starts_with("SELECT * FROM PROTOKOLL_TAGS"))
            tagsLookedUp.insert(statement.params.at(0));
    EXPECT_FALSE(tagsLookedUp.empty());
    // 42 is in both lists and on display, the others in one list each: every operation's row is read
    // once, and answers both whether it exists and the tags that render it.
    EXPECT_EQ(rowReadsByOperation(log), (std::map<db::Param, int>{{std::int64_t{42}, 1},
                                                                  {std::int64_t{43}, 1},
                                                                  {std::int64_t{45}, 1},
                                                                  {std::int64_t{46}, 1},
                                                                  {std::int64_t{47}, 1}}));
}

TEST_F(PageBuildTest, PageThatCannotBeWrittenIsLeftOutOfTheQueueAndTriedAgainByTheNextPass) {
    world.settings.tableau = false;
    std::filesystem::create_directory(world.pageFolder() / "42.html");  // no page can replace it
    // Once the 24-hour pass is over, the page can be written.
    world.session.watchStatements([&](const db::Session::LoggedStatement& statement) {
        if (!statement.sql.starts_with("SELECT EINSATZNUMMER FROM EINSAETZE WHERE (STATUS")) return;
        world.writer.settle(world.pageFolder() / "42.html");
        std::filesystem::remove(world.pageFolder() / "42.html");
    });
    makeConnectPages(world.context);
    world.session.watchStatements({});

    for (const auto& name : {"42.html", "43.html", "last24.html", "offene.html", "tafel.html"})
        EXPECT_EQ(world.page(name), testing::expectedOperationPage(name)) << name;
    // Its report page was not written by the 24-hour pass, so the open pass built it once more.
    EXPECT_EQ(world.queue.entries(), (Names{"43.html", "45.html", "last24.html", "42.html", "46.html",
                                            "47.html", "offene.html", "tafel.html"}));
}

struct VanishingCase {
    const char* operation;  // deleted just before the build reads its row, after its list's query
    Names pages;            // written by the build
    Names queue;
    Names kept;  // lists that keep their previous content
};

TEST_F(PageBuildTest, OperationThatDisappearsAfterItsListsQueryFailsThatListAndNoOtherPage) {
    world.settings.tableau = false;
    const std::vector<VanishingCase> cases = {
        // In the 24-hour list only: the list stops there; 45 behind it gets no report page.
        {"43",
         {"42.html", "46.html", "47.html", "offene.html", "tafel.html"},
         {"42.html", "46.html", "47.html", "offene.html", "tafel.html"},
         {"last24.html"}},
        // In the open list only: 47 behind it gets no report page.
        {"46",
         {"42.html", "43.html", "45.html", "last24.html", "tafel.html"},
         {"42.html", "43.html", "45.html", "last24.html", "tafel.html"},
         {"offene.html"}},
    };
    for (const VanishingCase& c : cases) {
        SCOPED_TRACE(c.operation);
        world.clearPages();
        while (!world.queue.empty()) world.queue.removeFront();
        for (const auto& name : c.kept) world.writePage(name, "alt\r\n");
        // Moved out of the way, so that it can come back for the next case.
        const std::string number = c.operation;
        world.session.watchStatements([&](const db::Session::LoggedStatement& statement) {
            if (statement.sql == kOperationRow && statement.params.at(0) == db::Param{std::stoll(number)})
                world.database.execute(
                    "UPDATE EINSAETZE SET EINSATZNUMMER = EINSATZNUMMER + 1000 "
                    "WHERE EINSATZNUMMER = " +
                    number + ";");
        });
        makeConnectPages(world.context);
        world.session.watchStatements({});

        Names all = c.pages;
        all.insert(all.end(), c.kept.begin(), c.kept.end());
        std::ranges::sort(all);
        EXPECT_EQ(world.pageNames(), all);
        for (const auto& name : c.pages)
            EXPECT_EQ(world.page(name), testing::expectedOperationPage(name)) << name;
        for (const auto& name : c.kept) EXPECT_EQ(world.page(name), "alt\r\n") << name;
        EXPECT_EQ(world.queue.entries(), c.queue);
        world.database.execute("UPDATE EINSAETZE SET EINSATZNUMMER = " + number +
                               " WHERE EINSATZNUMMER = 1000 + " + number + ";");
    }
}

TEST_F(PageBuildTest, NothingIsKeptFromOneBuildToTheNext) {
    {
        const PageBuild build(world.context);
        makeeinsatz(world.context, "42");
        world.writePage("42.html", "alt");
        makeeinsatz(world.context, "42");
        EXPECT_EQ(world.page("42.html"), "alt");  // the build wrote it already
    }
    makeeinsatz(world.context, "42");
    EXPECT_EQ(world.page("42.html"), testing::expectedOperationPage("42.html"));

    world.database.execute("UPDATE PROTOKOLL_TAGS SET FELDER = 'neu' WHERE TAG = '<%KOPF%>';");
    makeeinsatz(world.context, "42");
    EXPECT_NE(world.page("42.html").find("<h1>neu</h1>"), std::string::npos);
}

struct ChangedRowCase {
    const char* change;  // made between two builds
    const char* undo;
    const char* page;
    const char* before;  // in the page after the first build
    const char* after;   // in its place after the second
};

TEST_F(PageBuildTest, EachBuildReadsTheRowsAfresh) {
    world.settings.tableau = false;
    const char* keyword = "UPDATE EINSAETZE SET STICHWORT = 'Neu' WHERE EINSATZNUMMER = 42;";
    const char* keywordBack = "UPDATE EINSAETZE SET STICHWORT = 'Brand Wohnhaus' WHERE EINSATZNUMMER = 42;";
    const std::vector<ChangedRowCase> cases = {
        {keyword, keywordBack, "last24.html", "<td>Brand Wohnhaus</td>", "<td>Neu</td>"},
        {keyword, keywordBack, "offene.html", "<td>Brand Wohnhaus</td>", "<td>Neu</td>"},
        {keyword, keywordBack, "42.html", "<h1>Einsatz 42: Brand Wohnhaus</h1>", "<h1>Einsatz 42: Neu</h1>"},
        {"UPDATE EINSAETZE SET STATUS = NULL WHERE EINSATZNUMMER = 43;",
         "UPDATE EINSAETZE SET STATUS = 'Geschlossen' WHERE EINSATZNUMMER = 43;", "last24.html",
         "<td>Geschlossen</td>", "<td>unbekannt</td>"},
        {"UPDATE EINSAETZE SET PRIORITAET = NULL WHERE EINSATZNUMMER = 42;",
         "UPDATE EINSAETZE SET PRIORITAET = 2 WHERE EINSATZNUMMER = 42;", "42.html", "<td>02</td>",
         "<td></td>"},
        {"UPDATE EINSATZMITTEL SET STATUS = '7' WHERE RUFNAME = 'RTW 2';",
         "UPDATE EINSATZMITTEL SET STATUS = '4' WHERE RUFNAME = 'RTW 2';", "tafel.html", "Status 4",
         "Status 7"},
    };
    for (const ChangedRowCase& c : cases) {
        SCOPED_TRACE(std::string(c.change) + " " + c.page);
        makeConnectPages(world.context);
        const std::string before = world.page(c.page);
        EXPECT_NE(before.find(c.before), std::string::npos) << before;
        world.database.execute(c.change);
        makeConnectPages(world.context);
        const std::string after = world.page(c.page);
        EXPECT_EQ(after.find(c.before), std::string::npos) << after;
        EXPECT_NE(after.find(c.after), std::string::npos) << after;
        world.database.execute(c.undo);
    }
}

}  // namespace
}  // namespace dedar::pages
