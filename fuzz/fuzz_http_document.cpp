// A request target mapped to a file of the page folder, as the HTTP server does it: whatever the target,
// a file it gets lies below the page folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "http/http_document.h"

namespace {

// The program folder may be given relative to the working folder (--dir).
const std::filesystem::path kPageFolders[] = {"/srv/dedar/html", "html", "./prog/html", "../prog/html"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::filesystem::path& pageFolder = kPageFolders[data[0] % std::size(kPageFolders)];
    const std::string_view target(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string document = dedar::http::requestDocument(target);
    const std::string path = dedar::http::pagePath(pageFolder, document);
    const auto file = dedar::http::resolveInside(pageFolder, path);
    if (!file) return 0;

    const std::filesystem::path relative = file->lexically_relative(pageFolder);
    if (relative.empty() || relative.is_absolute() || relative.string().find('\0') != std::string::npos)
        std::abort();
    for (const auto& part : relative)
        if (part == ".." || part == ".") std::abort();
    return 0;
}
