#pragma once

#include <string>
#include <string_view>

namespace dedar::text {

// The Windows-1252 text as a JSON string: every byte from 0x80 up becomes the character it stands for.
std::string jsonText(std::string_view text);

}  // namespace dedar::text
