// Tag scanning over any text, each tag read as a field placeholder with its options and given one of a
// few values that may hold tags themselves.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "templates/engine/field_options.h"
#include "templates/engine/tag_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::string> values(input.ConsumeIntegralInRange(1, 4));
    for (auto& value : values) value = input.ConsumeRandomLengthString(48);
    const std::string text = input.ConsumeRemainingBytesAsString();

    const auto valueOf = [&values](const std::string& tag) {
        const auto field = dedar::templates::parseFieldPlaceholder(tag);
        return values[std::hash<std::string>{}(field.column) % values.size()];
    };
    try {
        (void)dedar::templates::replaceTags(text, valueOf);
    } catch (const dedar::Error&) {
        // a runaway expansion, or a LENGTH= that is no number
    }
    return 0;
}
