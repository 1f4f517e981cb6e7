#pragma once

#include <ctime>

namespace dedar::platform {

// The calendar fields of a moment in the local time zone; safe from any thread.
std::tm localCalendarTime(std::time_t moment);
// The same in UTC.
std::tm utcCalendarTime(std::time_t moment);

}  // namespace dedar::platform
