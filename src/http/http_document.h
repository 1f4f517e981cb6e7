#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dedar::http {

// The document a request target asks for: everything from the first "?" dropped, backslashes made
// forward slashes, a "#" part dropped, then "%xx" escapes decoded ("+" stays "+").
std::string requestDocument(std::string_view target);

// Whether the document lies under /.dedar/, where the program's live endpoints are and no file is served.
bool isLiveDocument(std::string_view document);

// The file path a document names, as it is shown in the failure answer: the page folder, "/", then the
// document, "/" standing for "index.html". A document that begins with "/" gives a doubled separator.
std::string pagePath(const std::filesystem::path& pageFolder, std::string_view document);

// Resolves a path formed by pagePath: both slashes separate, "." and ".." are applied. Gives the file
// below the page folder, or nothing when the path does not lie inside it (or holds a zero byte).
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& pageFolder,
                                                   std::string_view path);

// Whether the file, with every link on its way followed, lies inside the page folder (itself followed
// where it is a link): a link that stays inside is fine, one that leads out is not. False when the file
// cannot be resolved.
bool resolvesInside(const std::filesystem::path& pageFolder, const std::filesystem::path& file);

}  // namespace dedar::http
