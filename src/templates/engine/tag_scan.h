#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dedar::templates {

// The message of every runaway expansion: too deep a nesting of tag queries, a tag or field placeholder
// that its own value forms again, or an expansion beyond the scan's limits.
inline constexpr const char* kRecursionTooDeep =
    "Maximale Rekursionstiefe \xfc"
    "berschritten!";

// Where the first tag of a text stands: from the first "<%" up to and including the first "%>", both
// sought case-sensitively from the start. None when either is missing or the "<%" does not come first.
struct TagPosition {
    std::size_t start;
    std::size_t length;
};
std::optional<TagPosition> findTag(std::string_view text);

// Replaces tags until the scan ends: the first tag found is given its value, every occurrence of it is
// replaced, and the scan starts again from the beginning, so tags that a value brings in are replaced
// too. A tag that its own value forms again, directly or through the values of other tags it brought
// in, would be replaced for ever; when the scan finds such a tag it raises kRecursionTooDeep, unless
// text of the template has been used up since that value went in (`<%A%>%>` with the value "<%A" ends
// after two passes). A tag that some other value brings back after it was replaced gets its value
// again. An expansion that nests or grows beyond what a page could need raises kRecursionTooDeep too.
std::string replaceTags(std::string text, const std::function<std::string(const std::string&)>& valueOf);

}  // namespace dedar::templates
