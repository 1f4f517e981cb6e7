/*
 * Maps the target of an HTTP request to a file below the page folder, or to nothing. The target is
 * cut and decoded into a document, the document is appended to the folder as text, and that text
 * is resolved segment by segment without touching the disk. The last check alone asks the file
 * system, so the file must exist by then. The functions share no state.
 */
#include "http/http_document.h"

#include <algorithm>
#include <vector>

namespace dedar::http {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The segments of a path after "." and ".." are applied. Above the root ".." stays at the root; a
// relative path keeps its leading ".." so that it never seems to lie inside a folder it leaves.
std::vector<std::string_view> resolvedSegments(std::string_view path) {
    const bool absolute = !path.empty() && isSeparator(path.front());
    std::vector<std::string_view> segments;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = begin;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        const std::string_view segment = path.substr(begin, end - begin);
        if (segment == "..") {
            // A kept ".." is not popped by the next one: "../../x" stays three segments, while
            // "/a/../../x" ends as just "x".
            if (!segments.empty() && segments.back() != "..")
                segments.pop_back();
            else if (!absolute)
                segments.push_back(segment);
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        begin = end + 1;
    }
    return segments;
}

}  // namespace

bool isLiveDocument(std::string_view document) {
    return document == "/.dedar" || document.starts_with("/.dedar/");
}

std::string requestDocument(std::string_view target) {
    target = target.substr(0, target.find('?'));
    std::string slashed(target);
    for (char& c : slashed)
        if (c == '\\') c = '/';
    // Without a "#", find gives npos, and erase would throw on that; the size erases nothing.
    slashed.erase(std::min(slashed.find('#'), slashed.size()));

    std::string document;
    document.reserve(slashed.size());
    for (std::size_t i = 0; i < slashed.size(); ++i) {
        // Decodes in one pass: "%41" gives 4 * 16 + 1 = 65, "A", and "%2541" gives "%41". An
        // incomplete or non-hex escape stays as it is.
        if (slashed[i] == '%' && i + 2 < slashed.size() && hexValue(slashed[i + 1]) >= 0 &&
            hexValue(slashed[i + 2]) >= 0) {
            document += static_cast<char>(hexValue(slashed[i + 1]) * 16 + hexValue(slashed[i + 2]));
            i += 2;
        } else {
            document += slashed[i];
        }
    }
    return document;
}

std::string pagePath(const std::filesystem::path& pageFolder, std::string_view document) {
    return pageFolder.string() + "/" + std::string(document == "/" ? "index.html" : document);
}

std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& pageFolder,
                                                   std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    // Must outlive the segments, which are views into it.
    const std::string folderText = pageFolder.string();
    const auto folder = resolvedSegments(folderText);
    const auto segments = resolvedSegments(path);
    // The segments no longer show a leading separator, so "/a/b" and "a/b" would otherwise compare
    // equal.
    const bool sameRoot = (!folderText.empty() && isSeparator(folderText.front())) ==
                          (!path.empty() && isSeparator(path.front()));
    // The size test refuses the folder itself and keeps std::equal from reading past the end of
    // segments.
    if (!sameRoot || segments.size() <= folder.size() ||
        !std::equal(folder.begin(), folder.end(), segments.begin()))
        return std::nullopt;
    std::filesystem::path file = pageFolder;
    for (auto it = segments.begin() + static_cast<std::ptrdiff_t>(folder.size()); it != segments.end(); ++it)
        file /= std::string(*it);
    return file;
}

bool resolvesInside(const std::filesystem::path& pageFolder, const std::filesystem::path& file) {
    std::error_code error;
    const auto folder = std::filesystem::canonical(pageFolder, error);
    if (error) return false;
    const auto target = std::filesystem::canonical(file, error);
    if (error) return false;
    // Compares whole path components, so "/srv/pages2/x" does not count as inside "/srv/pages".
    const auto [folderEnd, targetAt] =
        std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
    return folderEnd == folder.end() && targetAt != target.end();
}

}  // namespace dedar::http
