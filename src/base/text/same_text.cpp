/*
 * Compares Windows-1252 texts by upper-casing them byte by byte. sameText and sameTextKey both go
 * through upper1252, which keeps comparison and key in agreement, so a change to the mapping
 * belongs there.
 */
#include "base/text/same_text.h"

#include <algorithm>

namespace dedar::text {
namespace {

unsigned char upper1252(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    // Upper case lies 32 below, as 0xE4 gives 0xC4; 0xF7, the division sign, has no case.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
    switch (c) {
        case 0x9A:
        case 0x9C:
        case 0x9E:
            return static_cast<unsigned char>(c - 16);
        case 0xFF:
            return 0x9F;
        default:
            return c;
    }
}

}  // namespace

bool sameText(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return upper1252(static_cast<unsigned char>(x)) == upper1252(static_cast<unsigned char>(y));
    });
}

std::string sameTextKey(std::string_view text) {
    std::string key(text.size(), '\0');
    std::ranges::transform(text, key.begin(), [](char c) {
        return static_cast<char>(upper1252(static_cast<unsigned char>(c)));
    });
    return key;
}

}  // namespace dedar::text
