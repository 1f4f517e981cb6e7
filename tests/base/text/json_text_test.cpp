#include "base/text/json_text.h"

#include <gtest/gtest.h>

namespace dedar::text {
namespace {

TEST(JsonTextTest, QuotesAndEscapesWhatJsonCannotCarryPlain) {
    const struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"", R"("")"},
        {"Tafel 1", R"("Tafel 1")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\x01\n\t\x1f", R"("\u0001\u000a\u0009\u001f")"},
        {"Gr\xfc\xdf Gott", R"("Gr\u00fc\u00df Gott")"},  // ü ß
        {"\xa0\xff", R"("\u00a0\u00ff")"},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonText(c.text), c.json) << c.text;
}

}  // namespace
}  // namespace dedar::text
