#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/date_time.h"
#include "base/format_settings.h"
#include "base/text/line_list.h"

namespace dedar::templates {

// One %%Key%% placeholder and how to work out its value; the value is asked for only when the
// placeholder occurs on a line. A value function that raises leaves the line as it was for that step.
struct Placeholder {
    std::string key;  // with its percent signs, e.g. "%%Datum%%"
    std::function<std::string()> value;
};

// The placeholder rule: per line, each placeholder in order, first occurrence only, later placeholders
// sought in the changed line. Result: the lines joined with CR LF after each. Raises dedar::Error when
// the template cannot be read.
std::string fillTemplate(const std::filesystem::path& templateFile,
                         const std::vector<Placeholder>& placeholders);
// The same rule on the lines of a template read before.
std::string fillLines(const text::LineList& lines, const std::vector<Placeholder>& placeholders);

// The same rule for `count` placeholders whose keys keyOf(i) and values valueOf(i) give (i from 0), for
// callers that fill many cells from one template and can do without a Placeholder for each.
template <typename KeyOf, typename ValueOf>
std::string fillLines(const text::LineList& lines, std::size_t count, KeyOf keyOf, ValueOf valueOf) {
    std::string result;
    std::string line;
    for (const std::string& templateLine : lines) {
        line = templateLine;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view key = keyOf(i);
            const auto at = key.empty() ? std::string::npos : line.find(key);
            if (at == std::string::npos) continue;
            try {
                line.replace(at, key.size(), valueOf(i));
            } catch (const std::exception&) {
                // A value that cannot be worked out leaves the line as it was; the next placeholder goes on.
            }
        }
        result += line;
        result += "\r\n";
    }
    return result;
}

// What the header/footer and text-cell templates need of their surroundings. `lines`, when set, gives a
// template's lines in place of reading its file, and raises as reading it would.
struct TemplateContext {
    std::filesystem::path programFolder;
    const FormatSettings& format;
    Clock clock;
    std::function<const text::LineList&(const std::filesystem::path& file)> lines = {};
};

// Header and footer templates: %%Datum%%, %%Zeit%%, %%Name%%. Unreadable template: empty text.
std::string maketabtext(const TemplateContext& context, const std::filesystem::path& fileName,
                        std::string_view name);
// The text cell "text.txt": %%Datum%%, %%Zeit%%, %%Text%%, %%BG%%, %%FG%%. Unreadable template: empty text.
std::string maketext(const TemplateContext& context, std::string_view text, std::int32_t background,
                     std::int32_t foreground);

// "#rrggbb" of a colour value; a negative value names a system colour by its low byte.
std::string ColorToHtml(std::int32_t color);

}  // namespace dedar::templates
