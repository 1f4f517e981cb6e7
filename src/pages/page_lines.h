#pragma once

#include <string_view>

#include "base/text/line_list.h"

namespace dedar::pages {

// Appends a piece to a page under construction: the page's text (its lines joined with CR LF) and the
// piece, split into lines again at CR LF, lone CR and lone LF. An empty piece changes nothing.
void appendPiece(text::LineList& page, std::string_view piece);

}  // namespace dedar::pages
