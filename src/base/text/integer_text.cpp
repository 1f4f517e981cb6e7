/*
 * Turns text into 32-bit integers and port numbers. parseInteger does the parsing and reports
 * failure as an empty optional; StrToInt turns that into an exception, and StrToPort narrows
 * StrToInt's result to 16 bits.
 */
#include "base/text/integer_text.h"

#include <limits>
#include <string>

#include "base/error.h"

namespace dedar::text {
namespace {

// The comparison with base rejects letters in decimal numbers: 'a' gives 10 in base 16 and -1 in
// base 10.
int digitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

}  // namespace

std::optional<std::int32_t> parseInteger(std::string_view text) {
    while (text.starts_with(' ')) text.remove_prefix(1);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    int base = 10;
    if (text.starts_with('$')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    // Catches a lone sign or prefix such as "-" or "$", which would otherwise come out as 0.
    if (text.empty()) return std::nullopt;
    // The magnitude is gathered unsigned, so that the lowest decimal value, one above the highest in
    // magnitude, fits as well.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0) return std::nullopt;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so the magnitude fits in 32 bits before the next
        // multiplication and cannot overflow its 64.
        if (magnitude > limit) return std::nullopt;
    }
    // Subtracting from zero wraps: "-5" becomes 0xFFFFFFFB here and -5 after the signed cast.
    const auto bits = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
    return static_cast<std::int32_t>(bits);
}

std::int32_t StrToInt(std::string_view text) {
    if (const auto value = parseInteger(text)) return *value;
    throw Error("'" + std::string(text) + "' ist kein g\xfcltiger Integerwert");
}

std::uint16_t StrToPort(std::string_view text) {
    const std::int32_t port = StrToInt(text);
    if (port < 0 || port > std::numeric_limits<std::uint16_t>::max())
        throw Error("Port " + std::string(text) + " liegt nicht zwischen 0 und 65535");
    return static_cast<std::uint16_t>(port);
}

}  // namespace dedar::text
