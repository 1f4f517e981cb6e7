/*
 * Hands a LiveStatus moments picked by hand and compares the JSON it tells with full texts. Every
 * call that needs a time gets it as an argument, so the expected texts hold to the millisecond.
 * The setters answer whether they changed anything, and json() puts the state together, with the
 * parts of displayJson() and alarmJson() standing in it unchanged. Within a test the calls build
 * on each other, so their order matters.
 */
#include "http/live_status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace dedar::http {
namespace {

using namespace std::chrono_literals;

// 2024-03-05 14:30:00 UTC
const SystemTime kStart = SystemTime{} + 1709649000s;

TEST(LiveStatusTest, TellsLinkDatabaseAndLastMessageWithTheirTimes) {
    LiveStatus status("2.1.3", kStart);
    EXPECT_EQ(status.started(), kStart);
    // Until the first change the start time stands as the time of both link and database; the 250
    // ms show up in "now" alone.
    EXPECT_EQ(status.json(kStart + 250ms),
              R"({"link":"down","since":"2024-03-05T14:30:00.000Z","database":"down",)"
              R"("databaseSince":"2024-03-05T14:30:00.000Z","databaseError":null,"lastMessage":null,)"
              R"("display":null,"alarm":null,"linkError":null,"now":"2024-03-05T14:30:00.250Z",)"
              R"("version":"2.1.3"})");

    EXPECT_TRUE(status.setLink(true, kStart + 2s));
    EXPECT_FALSE(status.setLink(true, kStart + 3s));  // no change: the time stays
    status.messageReceived(kStart + 4s + 7ms);
    EXPECT_TRUE(status.setDatabase(true, kStart + 5s));
    EXPECT_FALSE(status.setDatabase(true, kStart + 6s));  // no change: the time stays
    EXPECT_TRUE(status.linkUp());
    EXPECT_TRUE(status.databaseUp());
    // An hour later only "now" has moved on: "since" still tells second 2, although the link was
    // reported up again at second 3. The 7 ms of the last message are padded to .007.
    EXPECT_EQ(status.json(kStart + 1h),
              R"({"link":"up","since":"2024-03-05T14:30:02.000Z","database":"up",)"
              R"("databaseSince":"2024-03-05T14:30:05.000Z","databaseError":null,)"
              R"("lastMessage":"2024-03-05T14:30:04.007Z","display":null,"alarm":null,)"
              R"("linkError":null,"now":"2024-03-05T15:30:00.000Z","version":"2.1.3"})");

    // Losing the link keeps the time of the last message, so the next text still tells
    // 14:30:04.007.
    EXPECT_TRUE(status.setLink(false, kStart + 2h));
    // This moment lies one second after the one json() is asked for below; the stored time is told
    // as it is, not cut back to "now".
    EXPECT_TRUE(status.setDatabase(false, kStart + 2h + 1s));
    // An error text is compared by its value, so the same text a second time is no change. Its
    // quotes must come out escaped, or the JSON would end the string early.
    EXPECT_TRUE(status.setDatabaseError("connection \"lost\""));
    EXPECT_FALSE(status.setDatabaseError("connection \"lost\""));
    EXPECT_TRUE(status.setLinkError("keine Daten seit 30 s"));
    EXPECT_FALSE(status.setLinkError("keine Daten seit 30 s"));
    EXPECT_EQ(status.json(kStart + 2h),
              R"({"link":"down","since":"2024-03-05T16:30:00.000Z","database":"down",)"
              R"("databaseSince":"2024-03-05T16:30:01.000Z","databaseError":"connection \"lost\"",)"
              R"("lastMessage":"2024-03-05T14:30:04.007Z","display":null,"alarm":null,)"
              R"("linkError":"keine Daten seit 30 s","now":"2024-03-05T16:30:00.000Z","version":"2.1.3"})");

    // An empty text and std::nullopt both come out as null. Each call counts as a change because
    // an error text stood there before.
    EXPECT_TRUE(status.setDatabaseError(""));
    EXPECT_NE(status.json(kStart + 2h).find(R"("databaseError":null,)"), std::string::npos);
    EXPECT_TRUE(status.setLinkError(std::nullopt));
    EXPECT_NE(status.json(kStart + 2h).find(R"("linkError":null,)"), std::string::npos);
}

// The first value known since the start stands without a time: a restart never looks like a change.
TEST(LiveStatusTest, DisplayChangesAfterTheFirstValueCarryTheirTime) {
    LiveStatus status("1", kStart);
    EXPECT_EQ(status.displayJson(), "null");  // not read yet, which a screen must not take for none
    // The steps run in order on one object. The first value answers false although displayJson()
    // goes from "null" to an object; from then on a different value answers true and brings its
    // time. "-1" means no operation: at second 5 it replaces "4712" and is told as a null
    // operation with the time of that change.
    const struct {
        const char* operation;
        std::chrono::seconds at;
        bool changed;
        const char* json;
    } steps[] = {
        {"4711", 1s, false, R"({"operation":"4711","since":null})"},
        {"4711", 2s, false, R"({"operation":"4711","since":null})"},
        {"4712", 3s, true, R"({"operation":"4712","since":"2024-03-05T14:30:03.000Z"})"},
        {"4712", 4s, false, R"({"operation":"4712","since":"2024-03-05T14:30:03.000Z"})"},
        {"-1", 5s, true, R"({"operation":null,"since":"2024-03-05T14:30:05.000Z"})"},
        {"-1", 6s, false, R"({"operation":null,"since":"2024-03-05T14:30:05.000Z"})"},
        {"a\"b", 7s, true, R"({"operation":"a\"b","since":"2024-03-05T14:30:07.000Z"})"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(status.setDisplay(step.operation, kStart + step.at), step.changed) << step.operation;
        EXPECT_EQ(status.displayJson(), step.json);
        // The commas on both sides make sure that the part stands whole between its neighbours and
        // is not the beginning of a longer value.
        EXPECT_NE(status.json(kStart).find(std::string(",\"display\":") + step.json + ","),
                  std::string::npos);
    }

    // A program that starts with no operation on display stands at "-1" without a time.
    LiveStatus fresh("1", kStart);
    EXPECT_FALSE(fresh.setDisplay("-1", kStart));
    EXPECT_EQ(fresh.displayJson(), R"({"operation":null,"since":null})");
}

TEST(LiveStatusTest, TheNewestRadioAlarmIsToldOnceWithItsLabel) {
    LiveStatus status("1", kStart);
    // The label holds the single byte 0xFC. The literal ends right behind it because the "d" that
    // follows is a hex digit too and would be read as part of the escape.
    const RadioAlarm first{"21301",
                           "FF S\xfc"
                           "dhausen",
                           kStart + 5s};
    // An alarm is new as soon as its time or its code differs: the same code and label 60 s later
    // count, and so does another code at the same second 65.
    const struct {
        RadioAlarm alarm;
        bool changed;
    } steps[] = {
        {first, true},
        {first, false},  // the alarm page rebuilt without a new alarm
        {{"21301",
          "FF S\xfc"
          "dhausen",
          kStart + 65s},
         true},
        {{"21302", "Nord", kStart + 65s}, true},
    };
    for (const auto& step : steps) EXPECT_EQ(status.setAlarm(step.alarm), step.changed) << step.alarm.code;
    EXPECT_EQ(status.alarmJson(), R"({"code":"21302","label":"Nord","time":"2024-03-05T14:31:05.000Z"})");
    EXPECT_NE(status.json(kStart).find(std::string(",\"alarm\":") + status.alarmJson() + ","),
              std::string::npos);
    status.setAlarm(first);
    EXPECT_EQ(status.alarmJson(),
              R"({"code":"21301","label":"FF S\u00fcdhausen","time":"2024-03-05T14:30:05.000Z"})");
}

// The expected moment comes from std::mktime in the time zone of the machine, so the test holds
// wherever it runs. std::tm counts years from 1900 and months from 0, hence 124 and 2 for March
// 2024.
TEST(LiveStatusTest, LocalTimesOfTheDatabaseBecomeMoments) {
    const DateTime local{2024, 3, 5, 15, 30, 5, 250};
    std::tm fields{};
    fields.tm_year = 124;
    fields.tm_mon = 2;
    fields.tm_mday = 5;
    fields.tm_hour = 15;
    fields.tm_min = 30;
    fields.tm_sec = 5;
    // A negative value lets mktime find out by itself whether daylight saving time applies; 0 or 1
    // would claim to know it.
    fields.tm_isdst = -1;
    // time_t has whole seconds here, so the 250 ms are added afterwards.
    EXPECT_EQ(localMoment(local), std::chrono::system_clock::from_time_t(std::mktime(&fields)) + 250ms);
}

TEST(LiveStatusTest, VersionTextIsEscapedForJson) {
    const LiveStatus status("a\"b\\c\x01", kStart);
    EXPECT_TRUE(status.json(kStart).ends_with(R"("version":"a\"b\\c\u0001"})")) << status.json(kStart);
}

}  // namespace
}  // namespace dedar::http
