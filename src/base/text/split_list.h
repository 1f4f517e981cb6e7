#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dedar::text {

// Cuts a text into items at the delimiter, with double quotes as quote character; blanks inside and
// around items survive, control characters (1..32 other than blank) separate items and are dropped.
std::vector<std::string> SplitList(std::string_view text, char delimiter);

}  // namespace dedar::text
