#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace dedar::pages {

// A page put together from pieces in one string. Its file holds it line by line, every line ending in
// CR LF: lines break at CR LF, lone CR and lone LF, and the page ends at its first zero byte.
class PageText {
public:
    PageText() = default;
    explicit PageText(std::string text) : text_(std::move(text)) {}

    // Appends the piece as it is: a piece that starts within a line continues that line.
    void append(std::string_view piece) { text_ += piece; }
    // Appends the piece as lines of their own: it starts on a new line and ends its last line, and a
    // zero byte ends only this piece. An empty piece changes nothing.
    void appendLines(std::string_view piece);

    // What the page file holds.
    std::string bytes() const;

private:
    // Ends the last line, unless the text is empty or ends with a line break already.
    void endLine();

    std::string text_;
};

}  // namespace dedar::pages
