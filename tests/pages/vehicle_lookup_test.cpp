#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pages/tableau_pages.h"
#include "pages/tableau_world.h"

namespace dedar::pages {
namespace {

using Names = std::vector<std::string>;

class VehicleLookupTest : public ::testing::Test {
protected:
    testing::TableauWorld world{{"tableaus.sql", "alarms.sql", "vehicle_matching.sql"}};

    std::map<std::string, std::string> buildEveryPage(VehicleLookup lookup) {
        world.clearPages();
        world.context.vehicleLookup = lookup;
        maketabl(world.context);
        std::map<std::string, std::string> pages;
        for (const auto& name : world.pageNames()) pages[name] = world.page(name);
        return pages;
    }

    long long statementsOf(VehicleLookup lookup, const std::string& id, int width, int height) {
        world.context.vehicleLookup = lookup;
        const long long before = world.session.statementsRun();
        maketableau(world.context, "Tableau", id, width, height);
        return world.session.statementsRun() - before;
    }
};

// Wildcards (also beside vehicles named like the wildcard call sign itself), trailing blanks, letter case,
// NULLs, call signs matching two vehicles alike or not, positions without a vehicle or without a row, long
// call signs: one query for the tableau writes what one per position writes.
TEST_F(VehicleLookupTest, OneQueryPerTableauWritesThePagesOfOneQueryPerPosition) {
    const auto reference = buildEveryPage(VehicleLookup::PerPosition);
    const auto pages = buildEveryPage(VehicleLookup::PerTableau);

    EXPECT_EQ(world.pageNames(),
              (Names{"1.html", "2.html", "3.html", "4.html", "5.html", "8.html", "alarm.html"}));
    ASSERT_EQ(pages.size(), reference.size());
    for (const auto& [name, bytes] : reference) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pages.at(name), bytes);
    }
    // The board of every case shows vehicles, texts and positions without a vehicle.
    const std::string& board = reference.at("8.html");
    for (const char* shown : {"LF 10", "DLK", "HLF 20", "ohne Rufname", "GW-L", "Wagen '7'", "#808080",
                              "Lang 255", "Lang 256", "Lang 300"})
        EXPECT_NE(board.find(shown), std::string::npos) << shown;
}

TEST_F(VehicleLookupTest, ATableauReadsItsVehiclesWithOneQuery) {
    // Board 1 holds three vehicle positions, each matching one vehicle.
    EXPECT_EQ(statementsOf(VehicleLookup::PerPosition, "1", 2, 3), 1 + 3);
    EXPECT_EQ(statementsOf(VehicleLookup::PerTableau, "1", 2, 3), 2);
}

}  // namespace
}  // namespace dedar::pages
