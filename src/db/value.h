#pragma once

#include <cstdint>
#include <string>

#include "base/date_time.h"
#include "base/format_settings.h"

namespace dedar::db {

enum class ValueKind { Null, Int32, Int64, Double, Fixed, Date, Time, Timestamp, String, Boolean, Blob };

// One column value of one row, typed as the server described it. Strings are the stored bytes
// (Windows-1252), fixed-point numbers are an integer with a negative decimal scale.
struct Value {
    ValueKind kind = ValueKind::Null;
    std::int64_t integer = 0;  // Int32, Int64, Fixed (unscaled), Boolean (0/1)
    int scale = 0;             // Fixed: value = integer * 10^scale
    double real = 0.0;         // Double
    DateTime dateTime;         // Date, Time, Timestamp
    std::string text;          // String, Blob

    bool isNull() const { return kind == ValueKind::Null; }
    friend bool operator==(const Value&, const Value&) = default;
    // The number as floating point for every numeric kind (Int32, Int64, Fixed, Double, Boolean); dates and
    // times as days since 30.12.1899 with the time of day as fraction; NULL 0. A string is read with "." or
    // "," as decimal point and raises "'<text>' is not a valid floating point value" when it is no number.
    double asDouble() const;
};

// The ordinary text form: empty for NULL, decimal digits for integers, the regional decimal separator
// for fractions, short date / long time / both for dates, times and timestamps, strings unchanged.
std::string toText(const Value& value, const FormatSettings& format);

// The whole number: integers as they are, fractions rounded half to even, booleans 0/1, NULL 0; any
// other kind from its text form, blanks behind it ignored, read by text::parseInteger (32 bits),
// raising "'<text>' is not a valid integer value".
std::int64_t toInteger(const Value& value, const FormatSettings& format);

}  // namespace dedar::db
