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
        // Windows-1252's own letters, the undefined bytes as the C1 controls of their code
        {"\x80 \x84\x93\x96 \x81\x9f", R"("\u20ac \u201e\u201c\u2013 \u0081\u0178")"},  // € „“– Ÿ
    };
    for (const auto& c : cases) EXPECT_EQ(jsonText(c.text), c.json) << c.text;
}

}  // namespace
}  // namespace dedar::text
