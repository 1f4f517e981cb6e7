// SplitList with any delimiter on any text; a plain text must come back whole when joined again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text/split_list.h"

namespace {

// No quote, control character, zero byte or blank mark: nothing but the delimiters cuts such a text.
bool isPlain(std::string_view text) {
    for (const char c : text)
        if (c == '"' || (static_cast<unsigned char>(c) < 32)) return false;
    return text.find("\\_") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char delimiter = static_cast<char>(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto items = dedar::text::SplitList(text, delimiter);

    if (delimiter == '|' && isPlain(text)) {
        std::string joined;
        for (std::size_t i = 0; i < items.size(); ++i) (i == 0 ? joined : joined += '|') += items[i];
        if (joined != text) std::abort();
    }
    return 0;
}
