#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dedar::text {

// Windows-1252 <-> Unicode at the program's edges (window, terminal, file names in messages). The five
// bytes that Windows-1252 leaves undefined map to the C1 controls of the same code, so every byte
// survives a round trip; a character outside Windows-1252 becomes "?".
std::string cp1252ToUtf8(std::string_view bytes);
// The Unicode code point of one Windows-1252 byte, by the same table.
char32_t cp1252CodePoint(unsigned char byte);
std::string utf8ToCp1252(std::string_view utf8);
// As utf8ToCp1252, but nothing when the text is no valid UTF-8 or holds a character Windows-1252 lacks.
std::optional<std::string> utf8ToCp1252Exactly(std::string_view utf8);

}  // namespace dedar::text
