#include "pages/page_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/line_list.h"

namespace dedar::pages {
namespace {

using namespace std::string_literals;
using text::joinLines;
using text::LineList;
using text::splitLines;

// Pieces whose line breaks and zero bytes fall at every place a piece can hold them.
const std::vector<std::vector<std::string>> kPieces = {
    {},
    {"a", "b"},
    {"a\r", "\nb"},
    {"a\n", "", "\r\nb\rc"},
    {"a\r\n", "\r", "\n"},
    {"a\0x"s, "b", "\0"s, "c\r\n"},
    {"", "a\n\n", "b\r\r"},
};

TEST(PageTextTest, PiecesAsLinesEndLikeLinesSplitOneByOne) {
    for (const auto& pieces : kPieces) {
        PageText page;
        LineList lines;
        for (const auto& piece : pieces) {
            page.appendLines(piece);
            lines = splitLines(joinLines(lines) + piece);
        }
        EXPECT_EQ(page.bytes(), joinLines(lines)) << ::testing::PrintToString(pieces);
    }
}

TEST(PageTextTest, PiecesAsTheyAreEndLikeTheirWholeTextSplit) {
    for (const auto& pieces : kPieces) {
        PageText page;
        std::string text;
        for (const auto& piece : pieces) {
            page.append(piece);
            text += piece;
        }
        EXPECT_EQ(page.bytes(), joinLines(splitLines(text))) << ::testing::PrintToString(pieces);
    }
}

TEST(PageTextTest, LinesAndRawPiecesMix) {
    for (const auto& pieces : kPieces) {
        // A header of lines, rows added as single lines, a footer joined on: the page split once more.
        PageText page("x");
        LineList lines{"x"};
        page.appendLines("head\r");
        lines = splitLines(joinLines(lines) + "head\r");
        for (const auto& piece : pieces) {
            page.append(piece + "\n\r\n");
            lines.push_back(piece + "\n");
        }
        page.append("foot");
        EXPECT_EQ(page.bytes(), joinLines(splitLines(joinLines(lines) + "foot")))
            << ::testing::PrintToString(pieces);
    }
}

}  // namespace
}  // namespace dedar::pages
