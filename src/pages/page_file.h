#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pages/page_context.h"
#include "pages/page_text.h"
#include "pages/page_writer.h"

namespace dedar::pages {

// A page is written under a temporary name beginning so in the page folder, and the page it replaced
// waits under such a name a moment after its build to be removed.
inline constexpr std::string_view kTemporaryPagePrefix = ".page-";

// Replaces the file by the bytes, atomically (temporary file in its folder, then exchanged with the page
// or renamed to it): a reader gets the old or the new file, never half. Returns where the replaced page
// was left, when it was, for the caller to remove once nobody waits for it: removing a page written a
// moment ago waits for the disk. Raises dedar::Error when the folder is missing or the write fails.
std::optional<std::filesystem::path> replacePageFile(const std::filesystem::path& page,
                                                     std::string_view bytes);

// Hands the page (every line ending in CR LF) to the context's writer for the page folder under the file
// name. Once it is in place the context's pageWritten, when set, hears of it (of a failed write, which
// leaves the previous page, its pageFailed); then `then` is told whether it was written. Inside a build that
// happens in order while the build goes on, outside one before this returns. Raises dedar::Error when the
// name would reach outside the page folder; the folder is never created.
void writePage(PageContext& context, std::string_view fileName, const PageText& page,
               PageWriter::FollowUp then = {});

// writePage, and once the page is in place, its upload queued (only while FTP upload is ticked), then
// `afterwards` run.
void writeAndQueue(PageContext& context, const std::string& fileName, const PageText& page,
                   std::function<void()> afterwards = {});

// Queues the upload once every page handed over before is followed up, whether it was written or not.
void queueAfterWrites(PageContext& context, const std::string& fileName);

}  // namespace dedar::pages
