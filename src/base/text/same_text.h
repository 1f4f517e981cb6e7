#pragma once

#include <string>
#include <string_view>

namespace dedar::text {

// Equal without regard to case in Windows-1252, accented letters and the few letters in 0x8A..0x9F
// included, as Windows compares file names and the database layer field names.
bool sameText(std::string_view a, std::string_view b);

// The text in upper case as sameText sees it: two texts are sameText exactly when these are equal, so
// that they can key a hash.
std::string sameTextKey(std::string_view text);

}  // namespace dedar::text
