#pragma once

#include <ctime>

namespace dedar::platform {

// The calendar fields of a moment in the local time zone; safe from any thread.
std::tm localCalendarTime(std::time_t moment);
// The same in UTC.
std::tm utcCalendarTime(std::time_t moment);
// The moment that the local time zone's calendar fields name (the zone's rules for summer time applied).
std::time_t localMoment(std::tm local);

}  // namespace dedar::platform
