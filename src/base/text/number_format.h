#pragma once

#include <string>
#include <string_view>

#include "base/format_settings.h"

namespace dedar::text {

// Renders a number by a number pattern (the "FORMAT=" language: up to three sections; 0 # . , E+ E- e+ e-
// and quoted text).
std::string formatFloat(std::string_view pattern, double value, const FormatSettings& format);

}  // namespace dedar::text
