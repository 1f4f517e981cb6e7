#include "pages/page_lines.h"

#include <iterator>

namespace dedar::pages {

void appendPiece(text::LineList& page, std::string_view piece) {
    // The page's text ends with a line break, so splitting it again gives back the same lines: only
    // the piece needs splitting.
    auto lines = text::splitLines(piece);
    page.insert(page.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

}  // namespace dedar::pages
