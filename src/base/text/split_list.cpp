#include "base/text/split_list.h"

#include "base/text/replace_all.h"

namespace dedar::text {

namespace {

constexpr std::string_view kBlankMark = "\\_";

// Codes 1 to 32 separate items; bytes from 128 up are ordinary characters.
bool isSeparatorByte(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

// An item that opens with a double quote: a doubled quote stands for one, anything else (the delimiter
// too) belongs to the item up to the closing quote or the end of the text.
std::string readQuotedItem(std::string_view text, std::size_t& pos) {
    std::string item;
    ++pos;
    while (pos < text.size()) {
        if (text[pos] != '"') {
            item += text[pos++];
        } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
            item += '"';
            pos += 2;
        } else {
            ++pos;
            break;
        }
    }
    return item;
}

}  // namespace

std::vector<std::string> SplitList(std::string_view text, char delimiter) {
    // Blanks are masked first so that only control characters separate items.
    const std::string marked = replaceAll(text.substr(0, text.find('\0')), " ", kBlankMark);
    const std::string_view rest = marked;
    std::vector<std::string> items;
    std::size_t pos = 0;
    const auto skipSeparators = [&] {
        while (pos < rest.size() && isSeparatorByte(rest[pos])) ++pos;
    };

    skipSeparators();
    while (pos < rest.size()) {
        if (rest[pos] == '"') {
            items.push_back(readQuotedItem(rest, pos));
        } else {
            const std::size_t start = pos;
            while (pos < rest.size() && !isSeparatorByte(rest[pos]) && rest[pos] != delimiter) ++pos;
            items.emplace_back(rest.substr(start, pos - start));
        }
        skipSeparators();
        if (pos < rest.size() && rest[pos] == delimiter) {
            if (pos + 1 == rest.size()) items.emplace_back();
            ++pos;
            skipSeparators();
        }
    }

    for (std::string& item : items) item = replaceAll(item, kBlankMark, " ");
    return items;
}

}  // namespace dedar::text
