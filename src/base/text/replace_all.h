#pragma once

#include <string>
#include <string_view>

namespace dedar::text {

using CharFold = char (*)(char);

// Every occurrence of key in text replaced by value, left to right; what a replacement inserts is not
// searched again. With a fold, text and key are compared after folding each character (to compare
// without regard to case); the text outside the occurrences keeps its own characters.
std::string replaceAll(std::string_view text, std::string_view key, std::string_view value,
                       CharFold fold = nullptr);

}  // namespace dedar::text
