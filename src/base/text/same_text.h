#pragma once

#include <string_view>

namespace dedar::text {

// Equal without regard to case in Windows-1252, accented letters and the few letters in 0x8A..0x9F
// included, as Windows compares file names and the database layer field names.
bool sameText(std::string_view a, std::string_view b);

}  // namespace dedar::text
