/*
 * Adds message texts with the number of the read they came in and checks which ones take() hands
 * out and in which order. A new message may make an equal waiting one give way, and where it then
 * stands depends on what waits between the two. After a failed message, dropRestOfRead() removes
 * what came behind it in its read. Nothing is dispatched here: the backlog has to judge a message
 * by its text alone.
 */
#include "link/dispatch_backlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dedar::link {
namespace {

using Texts = std::vector<std::string>;

// Empties the backlog and keeps only the texts; a test that needs the read number has to call
// take() itself.
Texts takeAll(DispatchBacklog& backlog) {
    Texts taken;
    while (!backlog.empty()) taken.push_back(backlog.take().text);
    return taken;
}

// Messages are equal by what they ask for, not by their whole text: "A" and "A|mehr" name the same
// vehicle, and two radio alarms are equal despite different fields 1. With only other vehicles
// between, the later message takes the earlier one's place; with a display update between, it
// stays behind that update, since it has to read the new options. A message that will fail is kept
// as a barrier, because its failure decides what happens to those behind it.
TEST(DispatchBacklogTest, WaitingMessagesGiveWayOnlyWhereThePagesEndTheSame) {
    const struct {
        const char* name;
        Texts received;
        Texts dispatched;
    } cases[] = {
        {"equal vehicle updates: the last one",
         {"UPDATE|EMITTEL|%", "UPDATE|EMITTEL|%", "UPDATE|EMITTEL|%"},
         {"UPDATE|EMITTEL|%"}},
        {"the later one takes the earlier one's place",
         {"UPDATE|EMITTEL|A", "UPDATE|EMITTEL|B", "UPDATE|EMITTEL|A|mehr"},
         {"UPDATE|EMITTEL|A|mehr", "UPDATE|EMITTEL|B"}},
        {"a vehicle update passes a display update",
         {"UPDATE|EMITTEL|A", "UPDATE|ANZEIGE|x", "UPDATE|EMITTEL|A"},
         {"UPDATE|ANZEIGE|x", "UPDATE|EMITTEL|A"}},
        {"radio alarms", {"FUNK|a|02", "FUNK|b|x02", "UPDATE|EMITTEL|A"}, {"FUNK|b|x02", "UPDATE|EMITTEL|A"}},
        {"a display update passes a radio alarm",
         {"UPDATE|ANZEIGE|x", "FUNK|a|02", "UPDATE|ANZEIGE|y"},
         {"FUNK|a|02", "UPDATE|ANZEIGE|y"}},
        {"a display update does not pass a vehicle update, which reads the options it re-reads",
         {"UPDATE|ANZEIGE|x", "UPDATE|EMITTEL|A", "UPDATE|ANZEIGE|y"},
         {"UPDATE|ANZEIGE|x", "UPDATE|EMITTEL|A", "UPDATE|ANZEIGE|y"}},
        {"an operation update passes a radio alarm",
         {"EINSATZ|UPDATE|46", "FUNK|a|02", "EINSATZ|UPDATE|46"},
         {"FUNK|a|02", "EINSATZ|UPDATE|46"}},
        {"an operation update does not pass another, which compares the display operation",
         {"EINSATZ|UPDATE|46", "EINSATZ|UPDATE|47", "EINSATZ|UPDATE|46"},
         {"EINSATZ|UPDATE|46", "EINSATZ|UPDATE|47", "EINSATZ|UPDATE|46"}},
        {"nor a display update",
         {"EINSATZ|UPDATE|46", "UPDATE|ANZEIGE|x", "EINSATZ|UPDATE|46"},
         {"EINSATZ|UPDATE|46", "UPDATE|ANZEIGE|x", "EINSATZ|UPDATE|46"}},
        {"nothing passes a configuration message",
         {"UPDATE|EMITTEL|A", "KONFIG|DBPATH|h|/p", "UPDATE|EMITTEL|A"},
         {"UPDATE|EMITTEL|A", "KONFIG|DBPATH|h|/p", "UPDATE|EMITTEL|A"}},
        {"nor a message that fails",
         {"FUNK|a|02", "UPDATE|EMITTEL", "FUNK|a|02"},
         {"FUNK|a|02", "UPDATE|EMITTEL", "FUNK|a|02"}},
        {"messages that dispatch nothing are not kept", {"FUNK|a|2", "funk|a|02", "KONFIG|X"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchBacklog backlog;
        // One read number for the whole case, so that only the texts and their order decide.
        for (const auto& text : c.received) backlog.add(text, 1);
        EXPECT_EQ(takeAll(backlog), c.dispatched);
    }
}

// A failed message ends its read: the messages of that read behind it go, except one that stands in for
// an equal message that was due before the failure.
TEST(DispatchBacklogTest, FailureDropsTheRestOfItsReadButNotWhatAnEarlierMessageAskedFor) {
    DispatchBacklog backlog;
    backlog.add("UPDATE|EMITTEL|A", 1);
    backlog.add("FUNK|a|02", 2);
    backlog.add("UPDATE|EMITTEL|B", 2);
    backlog.add("UPDATE|EMITTEL|A", 2);
    backlog.add("FUNK|a|02", 2);
    backlog.add("UPDATE|ANZEIGE|x", 2);
    backlog.add("UPDATE|EMITTEL|C", 3);

    // Vehicle A of read 2 stands in the place of that of read 1, the second alarm in that of the first.
    const auto failed = backlog.take();
    // The text alone would fit both messages for vehicle A; the read number 2 shows that the later
    // one was taken, from the first place.
    EXPECT_EQ(failed.text, "UPDATE|EMITTEL|A");
    EXPECT_EQ(failed.read, 2U);
    // What counts is the order of arrival, not the place in the backlog. B came before the failed
    // message and stays, the alarm stays for the one that came before it, the display update came
    // behind and goes, and C belongs to read 3.
    backlog.dropRestOfRead(failed);
    EXPECT_EQ(takeAll(backlog), (Texts{"FUNK|a|02", "UPDATE|EMITTEL|B", "UPDATE|EMITTEL|C"}));
}

// Under lasting overload, ten vehicles reporting twice per build and one reporting once: each is still
// built within as many builds as there are vehicles.
TEST(DispatchBacklogTest, NoVehicleWaitsLongerThanOneRoundOfTheOthers) {
    DispatchBacklog backlog;
    std::uint64_t read = 0;
    std::map<std::string, int> lastBuilt;
    int longestWait = 0;
    // Each read adds 21 messages and one is built. V0 goes first and queues up again behind
    // Selten, so Selten is built at 11 and V0 again at 12. Were a repeated message moved to the
    // end instead, each read would restore the order from V0 to Selten, and V0 would be built
    // every time.
    for (int build = 1; build <= 1000; ++build) {
        ++read;
        for (int twice = 0; twice < 2; ++twice)
            for (int vehicle = 0; vehicle < 10; ++vehicle)
                backlog.add("UPDATE|EMITTEL|V" + std::to_string(vehicle), read);
        backlog.add("UPDATE|EMITTEL|Selten", read);
        const std::string built = backlog.take().text;
        // A vehicle not built before reads as 0 from the map, so its first wait counts from the
        // start.
        longestWait = std::max(longestWait, build - lastBuilt[built]);
        lastBuilt[built] = build;
    }
    EXPECT_EQ(lastBuilt.size(), 11U);
    // A wait is measured only when a vehicle is built, so one that dropped out for good would not
    // show in longestWait. Its last build must therefore lie within 990 to 1000.
    for (const auto& [text, build] : lastBuilt) EXPECT_GT(build, 1000 - 11) << text;
    EXPECT_LE(longestWait, 11);
}

}  // namespace
}  // namespace dedar::link
