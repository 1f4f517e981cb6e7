/*
 * Sends single messages through DispatchMessage to a RecordingTarget, which writes down each call
 * as text, and compares this log and the error with the expected ones. A message is split at "|"
 * into fields counted from 0, and its fields decide which calls are made and in what order. A
 * missing field ends the message with an Error, but calls made before it stay done.
 */
#include "link/dispatch_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "link/recording_target.h"

namespace dedar::link {
namespace {

struct DispatchCase {
    const char* name;
    std::string message;
    // The operation the target gives as the one on display; it decides only in the EINSATZ cases
    // whether the display is refreshed as well.
    std::string displayed;
    // The calls with their arguments in exact order, including those made before an error.
    std::vector<std::string> calls;
    std::string error;  // empty: none expected
};

TEST(DispatchTableTest, RunsEveryMatchingTestInOrder) {
    // "geheim" as the dispatch server scrambles it with the key 0xA5.
    const std::string kScrambled = "\xc2\xc0\xcd\xc0\xcc\xc8";
    // A trailing "|" opens one more, empty field: "KONFIG|DBPATH|dbhost|/data/kiv.fdb|" has five,
    // and only with exactly five does the link's host replace field 2. The user is set before
    // field 3 is read, so an account without password leaves one call behind, while a path message
    // without field 3 leaves none. "02" may stand anywhere in field 2, but an operation number
    // must match to the last blank: "4711 " does not refresh the display showing "4711".
    const std::vector<DispatchCase> cases = {
        {"account opens the database, then sets the status",
         "KONFIG|DBACCOUNT|SYSDBA|" + kScrambled,
         "",
         {"user SYSDBA", "password geheim", "open", "status Verbunden"},
         ""},
        {"account user keeps its blank",
         "KONFIG|DBACCOUNT|Max Muster|" + kScrambled,
         "",
         {"user Max Muster", "password geheim", "open", "status Verbunden"},
         ""},
        {"account without password field sets the user, then fails",
         "KONFIG|DBACCOUNT|SYSDBA",
         "",
         {"user SYSDBA"},
         "List index out of bounds (3)"},
        {"account prefix is case-sensitive", "konfig|dbaccount|SYSDBA|" + kScrambled, "", {}, ""},
        {"prefix must stand at the very start", "\r\nKONFIG|DBPATH|dbhost|kiv.fdb", "", {}, ""},
        {"path with five fields takes the link's host",
         "KONFIG|DBPATH|dbhost|/data/kiv.fdb|",
         "",
         {"path /data/kiv.fdb", "host linkhost"},
         ""},
        {"path with four fields takes field 2 as host",
         "KONFIG|DBPATH|dbhost|/data/kiv.fdb",
         "",
         {"path /data/kiv.fdb", "host dbhost"},
         ""},
        {"path with six fields takes field 2 as host",
         "KONFIG|DBPATH|dbhost|/data/kiv.fdb||",
         "",
         {"path /data/kiv.fdb", "host dbhost"},
         ""},
        {"path keeps its blanks",
         "KONFIG|DBPATH|dbhost|C:\\KIV Daten\\kiv.fdb",
         "",
         {"path C:\\KIV Daten\\kiv.fdb", "host dbhost"},
         ""},
        {"path message without path field", "KONFIG|DBPATH|x", "", {}, "List index out of bounds (3)"},
        {"radio alarm with 02 inside field 2", "FUNK|a|x02y", "", {"alarm"}, ""},
        {"radio message without 02", "FUNK|a|2", "", {}, ""},
        {"field tests are case-sensitive", "funk|a|02", "", {}, ""},
        {"radio message without field 2", "FUNK|x", "", {}, "List index out of bounds (2)"},
        {"vehicle update passes the call name with its blank", "UPDATE|EMITTEL|A 1", "", {"fms A 1"}, ""},
        {"vehicle update without call name", "UPDATE|EMITTEL", "", {}, "List index out of bounds (2)"},
        {"display update", "UPDATE|ANZEIGE|x", "", {"anzeige"}, ""},
        {"display update needs no field 2", "UPDATE|ANZEIGE", "", {"anzeige"}, ""},
        {"update without field 1", "UPDATE", "", {}, "List index out of bounds (1)"},
        {"operation on display",
         "EINSATZ|UPDATE|4711",
         "4711",
         {"anzeige", "makeoffene 0", "makeeinsatz 4711"},
         ""},
        {"operation not on display", "EINSATZ|UPDATE|4711", "4712", {"makeoffene 0", "makeeinsatz 4711"}, ""},
        {"operation number compared exactly",
         "EINSATZ|UPDATE|4711 ",
         "4711",
         {"makeoffene 0", "makeeinsatz 4711 "},
         ""},
        {"operation update without number", "EINSATZ|UPDATE", "4711", {}, "List index out of bounds (2)"},
        {"empty message has no field 0", "", "", {}, "List index out of bounds (0)"},
        {"message nobody handles", "KONFIG|PROGRAMM|ZIVEREZUZODI", "", {}, ""},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new target for each case, since its log would otherwise carry the calls of the cases
        // before.
        testing::RecordingTarget target;
        target.displayed = c.displayed;
        std::string error;
        try {
            DispatchMessage(c.message, "linkhost", target);
        } catch (const Error& e) {
            // The error is kept rather than ending the case, so that the log is compared after a
            // failure too.
            error = e.what();
        }
        EXPECT_EQ(target.log, c.calls);
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace dedar::link
