#pragma once

#include <string>
#include <string_view>

namespace dedar::text {

// The text as a JSON string; bytes from 0xA0 up are taken as the Latin-1 letters that Windows-1252 shares.
std::string jsonText(std::string_view text);

}  // namespace dedar::text
