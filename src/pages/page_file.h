#pragma once

#include <string>
#include <string_view>

#include "pages/page_context.h"
#include "pages/page_text.h"

namespace dedar::pages {

// Writes the page (every line ending in CR LF) into the page folder under the file name, atomically
// (temporary file in the page folder, then rename): a reader gets the old or the new page, never half.
// Then tells the context's pageWritten, when set.
// Raises dedar::Error when the page folder is missing or the write fails; the folder is never created.
// Then tells the context's pageWritten.
void writePage(const PageContext& context, std::string_view fileName, const PageText& page);

}  // namespace dedar::pages
