#include "base/text/ascii_case.h"

#include <algorithm>

#include "base/text/replace_all.h"

namespace dedar::text {
namespace {

char upperAsciiLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string upperAscii(std::string_view text) {
    std::string upper(text);
    std::ranges::transform(upper, upper.begin(), upperAsciiLetter);
    return upper;
}

std::string replaceAllIgnoreCase(std::string_view text, std::string_view key, std::string_view value) {
    return replaceAll(text, key, value, upperAsciiLetter);
}

}  // namespace dedar::text
