#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dedar::text {

// A whole number as the system's number conversion reads it: blanks in front, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "0x" or "0X"; nothing may follow. Decimal numbers stay
// within the signed 32-bit range; hexadecimal ones may use all 32 bits and are taken as two's complement,
// so that "$FFFFFFFF" is -1 and system colours ("$80000000" and up) are negative. Nothing when the text
// is not such a number.
std::optional<std::int32_t> parseInteger(std::string_view text);

// As parseInteger; raises dedar::Error "'<text>' ist kein gültiger Integerwert" when it gives nothing.
std::int32_t StrToInt(std::string_view text);

// As StrToInt, for a TCP port; raises dedar::Error "Port <text> liegt nicht zwischen 0 und 65535" for a
// whole number outside that range.
std::uint16_t StrToPort(std::string_view text);

}  // namespace dedar::text
