#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dedar::text {

using LineList = std::vector<std::string>;

// Breaks at CR LF, lone CR and lone LF; stops at a zero byte. A final line break adds no empty line.
LineList splitLines(std::string_view text);
// Every line, the last one too, followed by CR LF.
std::string joinLines(const LineList& lines);
// Re-joins a text so that every line ends with CR LF.
std::string normalizeLineEnds(std::string_view text);

// Whole-file load and save as 8-bit bytes. Both raise dedar::Error when the file cannot be used.
std::string loadFile(const std::filesystem::path& path);
void saveFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace dedar::text
