#include "base/text/same_text.h"

#include <gtest/gtest.h>

namespace dedar::text {
namespace {

TEST(SameTextTest, ComparesWithoutRegardToCaseInWindows1252) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Tafel.html", "TAFEL.HTML", true},
        {"", "", true},
        {"\xc4nderung", "\xe4NDERUNG", true},    // Ä ä
        {"\xde", "\xfe", true},                  // Þ þ
        {"\x8a\x8c\x8e", "\x9a\x9c\x9e", true},  // Š Œ Ž
        {"\x9f", "\xff", true},                  // Ÿ ÿ
        {"\xd7", "\xf7", false},                 // × ÷ are no letters
        {"\xdf", "SS", false},                   // ß has no capital here
        {"a", "ab", false},
        {"1.html", "01.html", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameText(c.a, c.b), c.same) << c.a << " ~ " << c.b;
        EXPECT_EQ(sameText(c.b, c.a), c.same) << c.b << " ~ " << c.a;
    }
}

}  // namespace
}  // namespace dedar::text
