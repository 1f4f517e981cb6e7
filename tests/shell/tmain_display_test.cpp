// Open screens hear when the operation on display changes: the first value known after the start only
// sets the status, each later change is an `anzeige` event after the board is in place, also when the
// board cannot be built; the same value again, from a display update or a reconnect, is no change.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "shell/tmain_world.h"

namespace dedar::shell {
namespace {

using testing::Names;
using testing::TmainWorld;

// The data of every `anzeige` event, with its time replaced by "T".
Names displayEvents(const std::string& stream) {
    static const std::regex event(R"(event: anzeige\ndata: (.*)\n\n)");
    static const std::regex time(R"("\d{4}-\d\d-\d\dT[\d:.]+Z")");
    Names data;
    for (std::sregex_iterator it(stream.begin(), stream.end(), event), end; it != end; ++it)
        data.push_back(std::regex_replace((*it)[1].str(), time, "T"));
    return data;
}

std::string displayStatus(const TmainWorld& world) {
    const std::string json = world.probe().liveStatus().json(std::chrono::system_clock::now());
    static const std::regex display(R"("display":(\{[^}]*\}|null))");
    std::smatch match;
    if (!std::regex_search(json, match, display)) return "missing in " + json;
    return std::regex_replace(match[1].str(), std::regex(R"("\d{4}-\d\d-\d\dT[\d:.]+Z")"), "T");
}

class TmainDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        world.writeSettings({});
        world.start();
        stream = world.probe().events().subscribe([] {}, [] { return std::string(); });
        ASSERT_TRUE(world.linkUp());
    }

    // Sets the option and sends the display update; what the stream got meanwhile.
    std::string display(const std::string& value) {
        world.database.execute("UPDATE OPTIONEN SET WERT = '" + value + "' WHERE NAME = 'EINSATZANZEIGE';");
        world.peer.sendFrame("UPDATE|ANZEIGE|x");
        EXPECT_TRUE(world.peer.enquire());
        return stream->take();
    }

    TmainWorld world;
    std::shared_ptr<http::EventSubscription> stream;
};

TEST_F(TmainDisplay, ChangesAreToldAfterTheBoardAndTheFirstValueIsNot) {
    EXPECT_EQ(displayStatus(world), "null");  // not read yet, which is not "none"
    ASSERT_TRUE(world.openDatabase());
    EXPECT_EQ(displayEvents(stream->take()), Names{});
    EXPECT_EQ(displayStatus(world), R"({"operation":"46","since":null})");

    EXPECT_EQ(displayEvents(display("46")), Names{});

    const std::string changed = display("42");
    EXPECT_EQ(displayEvents(changed), Names{R"({"operation":"42","since":T})"});
    const auto board = changed.find("event: page\ndata: tafel.html\n");
    ASSERT_NE(board, std::string::npos) << changed;
    EXPECT_LT(board, changed.find("event: anzeige")) << changed;
    EXPECT_EQ(displayStatus(world), R"({"operation":"42","since":T})");

    // An operation update for the operation on display rebuilds the board: no change.
    world.peer.sendFrame("EINSATZ|UPDATE|42");
    ASSERT_TRUE(world.peer.enquire());
    EXPECT_EQ(displayEvents(stream->take()), Names{});

    // An operation that cannot be shown keeps the old board, and screens hear of it all the same.
    const std::string unknown = display("999");
    EXPECT_EQ(displayEvents(unknown), Names{R"({"operation":"999","since":T})"});
    EXPECT_EQ(unknown.find("data: tafel.html"), std::string::npos);

    EXPECT_EQ(displayEvents(display("-1")), Names{R"({"operation":null,"since":T})"});
    EXPECT_EQ(displayStatus(world), R"({"operation":null,"since":T})");
    EXPECT_EQ(world.observer.errors, Names{});
}

TEST_F(TmainDisplay, AReconnectTellsOnlyAChangeMadeWhileTheLinkWasDown) {
    ASSERT_TRUE(world.openDatabase());
    for (const char* value : {"46", "42"}) {
        SCOPED_TRACE(value);
        stream->take();
        world.peer.close();
        ASSERT_TRUE(world.linkDown());
        world.database.execute(std::string("UPDATE OPTIONEN SET WERT = '") + value +
                               "' WHERE NAME = 'EINSATZANZEIGE';");
        ASSERT_TRUE(world.linkUp());
        ASSERT_TRUE(world.openDatabase());
        const Names expected =
            value == std::string("46") ? Names{} : Names{R"({"operation":"42","since":T})"};
        EXPECT_EQ(displayEvents(stream->take()), expected);
    }
}

}  // namespace
}  // namespace dedar::shell
