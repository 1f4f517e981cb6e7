#pragma once

#include <string>
#include <string_view>

#include "base/date_time.h"
#include "base/format_settings.h"

namespace dedar::text {

// Renders a date and time by a date pattern (the "FORMATDATE=" language: d, dd, ddd, dddd, ddddd,
// dddddd, m..mmmm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t, tt, c, am/pm, a/p, ampm, /, :, quotes).
std::string formatDateTime(std::string_view pattern, const DateTime& value, const FormatSettings& format);

std::string shortDate(const DateTime& value, const FormatSettings& format);
std::string longTime(const DateTime& value, const FormatSettings& format);

}  // namespace dedar::text
