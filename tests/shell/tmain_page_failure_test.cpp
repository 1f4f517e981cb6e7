// A page that the database keeps the program from reading, on the whole program: the page keeps its
// bytes, the status and the log say so, and once the right returns the next build writes the page and the
// log says that it is written again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "shell/tmain_world.h"

namespace dedar {
namespace {

using testing::Names;
using testing::TmainWorld;
using testing::waitUntil;

bool holds(const Names& lines, const std::string& start) {
    return std::ranges::any_of(lines, [&start](const std::string& line) { return line.starts_with(start); });
}

class TmainPageFailure : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.startConnected()); }

    // Rights are taken at the attachment: the link goes down and comes again, and the session with it.
    void reconnectWith(bool readable) {
        world.peer.close();
        ASSERT_TRUE(world.linkDown());
        world.database.setReadable("EINSATZMITTEL", readable);
        world.tmain->connect_buttonClick();
        ASSERT_TRUE(world.linkUp());
        ASSERT_TRUE(world.openDatabase());
        ASSERT_TRUE(world.peer.enquire());
    }

    std::string status() const { return world.probe().liveStatus().json(std::chrono::system_clock::now()); }

    TmainWorld world;
};

TEST_F(TmainPageFailure, RevokedReadKeepsThePageAndIsReportedUntilTheRightReturns) {
    const std::string good = world.page("1.html");
    ASSERT_NE(status().find("\"failing\":[]"), std::string::npos) << status();

    reconnectWith(false);
    EXPECT_EQ(world.page("1.html"), good);
    world.peer.sendFrame("UPDATE|EMITTEL|Florian 1/44-1");  // fails again: named once
    ASSERT_TRUE(world.peer.enquire());
    EXPECT_EQ(world.page("1.html"), good);
    const Names log = world.observer.log;
    EXPECT_EQ(std::ranges::count_if(log,
                                    [](const std::string& line) {
                                        return line.starts_with("pages: 1.html not built (query): ");
                                    }),
              1)
        << ::testing::PrintToString(log);
    EXPECT_NE(status().find("{\"page\":\"1.html\",\"since\":"), std::string::npos) << status();
    EXPECT_NE(status().find("\"error\":\"query: "), std::string::npos) << status();
    ASSERT_FALSE(world.observer.pageFailures.empty());
    EXPECT_NE(world.observer.pageFailures.back().find(".html: query: "), std::string::npos);

    world.writePage("1.html", "alt");
    reconnectWith(true);
    EXPECT_EQ(world.page("1.html"), good);
    EXPECT_TRUE(holds(world.observer.log, "pages: 1.html written again; it had failed 2 times since "))
        << ::testing::PrintToString(world.observer.log);
    EXPECT_NE(status().find("\"failing\":[]"), std::string::npos) << status();
    EXPECT_EQ(world.observer.pageFailures.back(), "");
}

}  // namespace
}  // namespace dedar
