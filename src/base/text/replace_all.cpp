/*
 * Copies a text while replacing a key, which is looked up in folded copies if a fold is given. The
 * fold maps one char to one char, so a position found in the folded text is valid in the original
 * too.
 */
#include "base/text/replace_all.h"

#include <algorithm>

namespace dedar::text {
namespace {

std::string folded(std::string_view text, CharFold fold) {
    std::string result(text.size(), '\0');
    std::ranges::transform(text, result.begin(), fold);
    return result;
}

}  // namespace

std::string replaceAll(std::string_view text, std::string_view key, std::string_view value, CharFold fold) {
    // An empty key would be found again and again without start moving on.
    if (key.empty()) return std::string(text);
    const std::string foldedText = fold ? folded(text, fold) : std::string();
    const std::string foldedKey = fold ? folded(key, fold) : std::string();
    const std::string_view searched = fold ? std::string_view(foldedText) : text;
    const std::string_view wanted = fold ? std::string_view(foldedKey) : key;
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t found = searched.find(wanted); found != std::string_view::npos;
         found = searched.find(wanted, start)) {
        result.append(text, start, found - start).append(value);
        // Moving past the whole key keeps matches from overlapping: "aa" in "aaa" is replaced once
        // and the last "a" stays.
        start = found + key.size();
    }
    result.append(text, start);
    return result;
}

}  // namespace dedar::text
