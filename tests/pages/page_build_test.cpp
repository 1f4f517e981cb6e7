#include "pages/page_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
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

// How often each operation's templates were expanded: one existence check per template.
std::map<db::Param, int> expansionsByOperation(const std::vector<db::Session::LoggedStatement>& log) {
    std::map<db::Param, int> expanded;
    for (const auto& statement : log)
        if (statement.sql.starts_with("SELECT EINSATZNUMMER FROM EINSAETZE WHERE EINSATZNUMMER="))
            ++expanded[statement.params.at(0)];
    return expanded;
}

TEST_F(PageBuildTest, ConnectionReadsEachTagOnceAndBuildsEachReportPageOnce) {
    world.settings.tableau = false;
    std::vector<db::Session::LoggedStatement> log;
    world.session.logStatements(&log);
    makeConnectPages(world.context);
    world.session.logStatements(nullptr);

    const Names pages{"42.html", "43.html",     "45.html",     "46.html",
                      "47.html", "last24.html", "offene.html", "tafel.html"};
    EXPECT_EQ(world.pageNames(), pages);
    for (const auto& name : pages) EXPECT_EQ(world.page(name), testing::expectedOperationPage(name)) << name;
    EXPECT_EQ(world.queue.entries(), (Names{"42.html", "43.html", "45.html", "last24.html", "46.html",
                                            "47.html", "offene.html", "tafel.html"}));

    std::set<db::Param> tagsLookedUp;
    for (const auto& statement : log) {
        if (statement.sql.starts_with("SELECT * FROM PROTOKOLL_TAGS")) {
            EXPECT_TRUE(tagsLookedUp.insert(statement.params.at(0)).second) << statement.sql;
        }
    }
    EXPECT_FALSE(tagsLookedUp.empty());
    // 42 is in both lists and on display: two rows, the board and one report page; the others, listed
    // once each, a row and a report page.
    EXPECT_EQ(expansionsByOperation(log), (std::map<db::Param, int>{{std::int64_t{42}, 4},
                                                                    {std::int64_t{43}, 2},
                                                                    {std::int64_t{45}, 2},
                                                                    {std::int64_t{46}, 2},
                                                                    {std::int64_t{47}, 2}}));
}

TEST_F(PageBuildTest, PageThatCannotBeWrittenIsLeftOutOfTheQueueAndTriedAgainByTheNextPass) {
    world.settings.tableau = false;
    std::filesystem::create_directory(world.pageFolder() / "42.html");  // no page can replace it
    std::vector<db::Session::LoggedStatement> log;
    world.session.logStatements(&log);
    makeConnectPages(world.context);
    world.session.logStatements(nullptr);

    EXPECT_TRUE(std::filesystem::is_directory(world.pageFolder() / "42.html"));
    for (const auto& name : {"43.html", "last24.html", "offene.html", "tafel.html"})
        EXPECT_EQ(world.page(name), testing::expectedOperationPage(name)) << name;
    EXPECT_EQ(world.queue.entries(), (Names{"43.html", "45.html", "last24.html", "46.html", "47.html",
                                            "offene.html", "tafel.html"}));
    // Its report page was not written by the 24-hour pass, so the open pass built it once more.
    EXPECT_EQ(expansionsByOperation(log).at(std::int64_t{42}), 5);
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

}  // namespace
}  // namespace dedar::pages
