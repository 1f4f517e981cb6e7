#include "templates/engine/field_options.h"

#include <array>
#include <vector>

#include "base/text/ascii_case.h"
#include "base/text/integer_text.h"
#include "base/text/split_list.h"

namespace dedar::templates {

namespace {

// Tested in this order; the first key found anywhere in an option claims it.
constexpr std::array<std::string_view, 7> kKeys{
    "LENGTH=", "DEFAULT=", "TRUE=", "FALSE=", "FORMAT=", "FORMATDATE=", "BOOL"};

void apply(FieldState& state, std::string_view key, std::string value) {
    if (key == "LENGTH=")
        state.width = text::StrToInt(value);
    else if (key == "DEFAULT=")
        state.defaultText = std::move(value);
    else if (key == "TRUE=")
        state.trueText = std::move(value);
    else if (key == "FALSE=")
        state.falseText = std::move(value);
    else if (key == "FORMAT=")
        state.numberPattern = std::move(value);
    else if (key == "FORMATDATE=")
        state.datePattern = std::move(value);
    else
        state.truthFlag = true;
}

// Claims the option for its key and applies it; false for a plain option.
bool claim(FieldState& state, const std::string& option) {
    const std::string upper = text::upperAscii(option);
    for (const std::string_view key : kKeys) {
        const std::size_t at = upper.find(key);
        if (at == std::string::npos) continue;
        apply(state, key, option.substr(0, at) + option.substr(at + key.size()));
        return true;
    }
    return false;
}

}  // namespace

FieldPlaceholder parseFieldPlaceholder(std::string_view placeholder) {
    const std::string_view inner =
        placeholder.substr(2, placeholder.size() >= 4 ? placeholder.size() - 4 : 0);
    FieldPlaceholder result;
    const std::size_t bar = inner.find('|');
    result.column = inner.substr(0, bar);
    if (bar == std::string_view::npos) return result;

    // Last to first, so that of two options with the same key the one further left decides.
    std::vector<std::string> options = text::SplitList(inner.substr(bar + 1), '|');
    std::vector<std::string> plain;
    for (auto option = options.rbegin(); option != options.rend(); ++option)
        if (!claim(result.state, *option)) plain.insert(plain.begin(), *option);

    if (plain.size() == 1) {
        result.state.defaultText = plain[0];
    } else if (plain.size() == 2) {
        result.state.trueText = plain[0];
        result.state.falseText = plain[1];
        result.state.truthFlag = true;
    }
    return result;
}

}  // namespace dedar::templates
