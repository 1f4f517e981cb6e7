#pragma once

#include <string>
#include <string_view>

namespace dedar::text {

// Case folding for the engine's keys ("SELECT", option keys, "<%EINSATZNUMMER%>"). The keys are plain
// ASCII, and no Windows-1252 letter folds onto an ASCII one, so folding ASCII letters is enough.
std::string upperAscii(std::string_view text);
std::string replaceAllIgnoreCase(std::string_view text, std::string_view key, std::string_view value);

}  // namespace dedar::text
