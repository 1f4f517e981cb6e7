/*
 * Builds a quoted, pure ASCII JSON string by escaping quotes, backslashes, bytes below 0x20 and
 * bytes from 0x80 up.
 */
#include "base/text/json_text.h"

#include <cstdio>

#include "base/text/cp1252.h"

namespace dedar::text {

std::string jsonText(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) {
            // An escape with four hex digits takes six characters and the terminating zero, so it
            // fits.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x",
                          static_cast<unsigned>(cp1252CodePoint(static_cast<unsigned char>(c))));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

}  // namespace dedar::text
