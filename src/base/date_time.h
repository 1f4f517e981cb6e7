#pragma once

#include <functional>

namespace dedar {

// A calendar date and time of day without time zone, as the database and the clock deliver them.
// A time-only value carries the date 30.12.1899, a date-only value the time 00:00:00.
struct DateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The local wall clock; injected so that tests can fix the time.
using Clock = std::function<DateTime()>;

DateTime localNow();

// Days from 1.1.1970 to the value's date in the proleptic Gregorian calendar, negative before it.
long long daysSince1970(const DateTime& value);

}  // namespace dedar
