#include "pages/page_file.h"

#include <filesystem>

#include "base/error.h"
#include "base/file_name.h"
#include "base/platform/atomic_save.h"

namespace dedar::pages {

void replacePageFile(const std::filesystem::path& page, std::string_view bytes) {
    // Pages are served to anyone.
    platform::saveAtomically(page, bytes, {".page-XXXXXX", std::filesystem::perms(0644)});
}

void writePage(const PageContext& context, std::string_view fileName, const PageText& page) {
    // Page names come from the database and the link; none may reach outside the page folder.
    if (!isBareFileName(fileName)) throw Error("Ung\xfcltiger Seitenname: " + std::string(fileName));
    const auto path = context.pageFolder() / std::string(fileName);
    std::string bytes = page.bytes();
    replacePageFile(path, bytes);
    if (context.pageWritten) context.pageWritten(path, std::move(bytes));
}

}  // namespace dedar::pages
