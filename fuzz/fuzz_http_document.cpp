// A request target mapped to a file of the page folder, as the HTTP server does it: whatever the target,
// a file it gets lies below the page folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "publish/http_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path pageFolder = "/srv/dedar/html";
    const std::string document = dedar::publish::requestDocument(target);
    const std::string path = dedar::publish::pagePath(pageFolder, document);
    const auto file = dedar::publish::resolveInside(pageFolder, path);
    if (!file) return 0;

    const std::filesystem::path relative = file->lexically_relative(pageFolder);
    if (relative.empty() || relative.is_absolute() || relative.string().find('\0') != std::string::npos)
        std::abort();
    for (const auto& part : relative)
        if (part == ".." || part == ".") std::abort();
    return 0;
}
