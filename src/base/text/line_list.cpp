/*
 * Splits text into lines, joins them again and reads whole files as raw bytes. splitLines collects
 * what forEachLine finds; normalizeLineEnds looks for the line breaks itself to avoid building a
 * list, so a change to the line break rules has to be made in both forEachLine and
 * normalizeLineEnds. loadFile leaves zero bytes and mixed line breaks as they are.
 */
#include "base/text/line_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/error.h"

namespace dedar::text {

namespace {

// Calls use with every line of the text, as splitLines breaks it.
template <typename Use>
void forEachLine(std::string_view text, Use use) {
    if (const auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    std::size_t start = 0;
    while (start < text.size()) {
        // A plain loop: find_first_of would search its set of two for every byte.
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        if (end == text.size()) {
            use(text.substr(start));
            break;
        }
        use(text.substr(start, end - start));
        start = end + 1;
        // The LF of a CR LF pair belongs to the break just handled; left in place it would count
        // as an extra empty line.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
}

}  // namespace

LineList splitLines(std::string_view text) {
    LineList lines;
    forEachLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

std::string joinLines(const LineList& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string normalizeLineEnds(std::string_view text) {
    // As joining the lines that splitLines gives, in one pass that copies each run of text up to a line
    // break other than CR LF at once.
    if (const auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    std::string normalized;
    normalized.reserve(text.size() + 2);
    std::size_t copied = 0;
    std::size_t cr = text.find('\r');
    std::size_t lf = text.find('\n');
    // cr and lf hold the next position of each character, or npos. For "a\nb", lf is 1: "a" and CR
    // LF are appended, copied becomes 2, and "b" with its CR LF follows after the loop.
    while (cr != std::string_view::npos || lf != std::string_view::npos) {
        const std::size_t at = std::min(cr, lf);
        const bool crLf = at == cr && lf == cr + 1;
        // An existing CR LF stays in the pending run: copied does not move, and a later append
        // takes the pair along unchanged.
        if (!crLf) {
            normalized.append(text, copied, at - copied).append("\r\n");
            copied = at + 1;
        }
        const std::size_t next = crLf ? at + 2 : at + 1;
        if (cr != std::string_view::npos && cr < next) cr = text.find('\r', next);
        if (lf != std::string_view::npos && lf < next) lf = text.find('\n', next);
    }
    normalized.append(text, copied);
    if (!text.empty() && text.back() != '\r' && text.back() != '\n') normalized += "\r\n";
    return normalized;
}

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

Error fileError(const char* what, const std::filesystem::path& path, int error) {
    return Error(std::string("Datei \"") + path.string() + "\" " + what + ": " + std::strerror(error));
}

}  // namespace

std::string loadFile(const std::filesystem::path& path) {
    File file(std::fopen(path.c_str(), "rb"));
    // The escape is octal because a hex one would take the following f's as further digits.
    if (!file) throw fileError("kann nicht ge\366ffnet werden", path, errno);
    std::string bytes;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
    if (std::ferror(file.get())) throw fileError("kann nicht gelesen werden", path, errno);
    return bytes;
}

}  // namespace dedar::text
