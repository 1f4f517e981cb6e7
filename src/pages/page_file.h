#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "pages/page_context.h"
#include "pages/page_text.h"

namespace dedar::pages {

// Replaces the file by the bytes, atomically (temporary file in its folder, then rename): a reader gets
// the old or the new file, never half. Raises dedar::Error when the folder is missing or the write fails.
void replacePageFile(const std::filesystem::path& page, std::string_view bytes);

// Writes the page (every line ending in CR LF) into the page folder under the file name through
// replacePageFile, then tells the context's pageWritten, when set.
// Raises dedar::Error when the page folder is missing or the write fails; the folder is never created.
void writePage(const PageContext& context, std::string_view fileName, const PageText& page);

}  // namespace dedar::pages
