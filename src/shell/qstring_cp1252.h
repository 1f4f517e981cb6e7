#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "base/text/cp1252.h"

namespace dedar::shell {

// Windows-1252 bytes to and from Qt's text: the window, the locale's names, the application's name.
inline QString fromCp1252(std::string_view bytes) {
    return QString::fromStdString(text::cp1252ToUtf8(bytes));
}

inline std::string toCp1252(const QString& value) { return text::utf8ToCp1252(value.toStdString()); }

}  // namespace dedar::shell
