// Pages that fail are named, and keep their bytes: a read the database refuses never empties a page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pages/alarm_page.h"
#include "pages/tableau_pages.h"
#include "pages/tableau_world.h"

namespace dedar::pages {
namespace {

using testing::TableauWorld;

struct Failure {
    std::string page;
    PageStep step;
    std::string cause;
};

class PageFailureTest : public ::testing::Test {
protected:
    PageFailureTest() {
        world.context.pageFailed = [this](const std::string& page, PageStep step, const std::string& cause) {
            failures.push_back({page, step, cause});
        };
    }

    void buildTableau() { maketableau(world.context, "Wache", "1", 2, 3); }
    // Rights are taken at the attachment: a change applies to the next one.
    void setReadable(bool readable) {
        world.session.close();
        world.database.setReadable("EINSATZMITTEL", readable);
        world.session.open();
        world.session.openLookupQueries();
    }

    TableauWorld world{{"tableaus.sql", "alarms.sql"}};
    std::vector<Failure> failures;
};

// Read rights taken from the program's user (who then attaches again) fail the vehicles' read, by the one
// query of the tableau and by a position's own query alike: the page keeps its bytes and the failure is
// named; given back, the next build writes the page again.
TEST_F(PageFailureTest, RevokedReadKeepsTheTableauPageUntilTheRightReturns) {
    for (const VehicleLookup lookup : {VehicleLookup::PerTableau, VehicleLookup::PerPosition}) {
        SCOPED_TRACE(lookup == VehicleLookup::PerTableau ? "one query" : "a query per position");
        world.context.vehicleLookup = lookup;
        failures.clear();
        buildTableau();
        const std::string good = world.page("1.html");
        ASSERT_NE(good.find("RTW"), std::string::npos);

        setReadable(false);
        buildTableau();
        EXPECT_EQ(world.page("1.html"), good);
        ASSERT_EQ(failures.size(), 1U);
        EXPECT_EQ(failures[0].page, "1.html");
        EXPECT_EQ(failures[0].step, PageStep::Query);
        EXPECT_NE(failures[0].cause.find("EINSATZMITTEL"), std::string::npos) << failures[0].cause;

        setReadable(true);
        world.writePage("1.html", "alt");
        buildTableau();
        EXPECT_EQ(world.page("1.html"), good);
        EXPECT_EQ(failures.size(), 1U);
    }
}

// Every page maker names the page, the step and the cause of its failure, and leaves the page's bytes.
TEST_F(PageFailureTest, EachFailureNamesItsPageAndStepAndChangesNoBytes) {
    const struct {
        const char* name;
        std::function<void(TableauWorld&)> breakIt;
        std::function<void(TableauWorld&)> build;
        std::vector<std::string> pages;  // the pages named, in order
        PageStep step;
    } cases[] = {
        {"database closed",
         [](TableauWorld& w) { w.session.close(); },
         [](TableauWorld& w) { maketabl(w.context); },
         {"TABLEAUS", "alarm.html"},
         PageStep::Query},
        {"code list missing",
         [](TableauWorld& w) { w.removeTemplate("5ton.txt"); },
         [](TableauWorld& w) { alarm(w.context); },
         {"alarm.html"},
         PageStep::Template},
        {"page in the way",
         [](TableauWorld& w) { std::filesystem::create_directory(w.pageFolder() / "1.html"); },
         [](TableauWorld& w) { maketableau(w.context, "Wache", "1", 2, 3); },
         {"1.html"},
         PageStep::Write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableauWorld world({"tableaus.sql", "alarms.sql"});
        std::vector<Failure> named;
        world.context.pageFailed = [&named](const std::string& page, PageStep step,
                                            const std::string& cause) {
            named.push_back({page, step, cause});
        };
        world.writePage("alarm.html", "alt");
        c.breakIt(world);
        c.build(world);
        std::vector<std::string> pages;
        for (const auto& failure : named) {
            pages.push_back(failure.page);
            EXPECT_EQ(failure.step, c.step) << failure.page;
            EXPECT_FALSE(failure.cause.empty()) << failure.page;
        }
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(world.page("alarm.html"), "alt");
    }
}

}  // namespace
}  // namespace dedar::pages
