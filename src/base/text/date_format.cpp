#include "base/text/date_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace dedar::text {

namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (upper(text[at + i]) != word[i]) return false;
    return true;
}

// 0 = Sunday, counted from the civil date so that any year works.
int weekday(const DateTime& value) {
    const int y = value.month <= 2 ? value.year - 1 : value.year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (value.month + (value.month > 2 ? -3 : 9)) + 2) / 5 + value.day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const long days = static_cast<long>(era) * 146097 + dayOfEra - 719468;  // days since 1.1.1970, a Thursday
    return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

class DateWriter {
public:
    DateWriter(const DateTime& value, const FormatSettings& format) : value_(value), format_(format) {}

    // Nested formats (short date inside a pattern, a pattern inside the short date...) go one level deep
    // only, so that a format naming itself cannot loop.
    void append(std::string_view pattern, int level) {
        if (level >= 2) return;
        char lastToken = ' ';
        bool twelveHour = false;
        std::size_t at = 0;
        while (at < pattern.size()) {
            const char starter = pattern[at++];
            const char letter = upper(starter);
            const auto count = [&] {
                int n = 1;
                while (at < pattern.size() && upper(pattern[at]) == letter) ++at, ++n;
                return n;
            };
            const bool isLetter = letter >= 'A' && letter <= 'Z';
            const char previousToken = lastToken;
            if (isLetter) lastToken = letter;
            switch (isLetter ? letter : starter) {
                case 'Y':
                    if (count() <= 2)
                        number(value_.year % 100, 2);
                    else
                        number(value_.year, 4);
                    break;
                case 'M': {
                    const int n = count();
                    if (n <= 2 && previousToken == 'H')
                        number(value_.minute, n);
                    else if (n <= 2)
                        number(value_.month, n);
                    else
                        monthName(n == 3 ? format_.shortMonthNames : format_.longMonthNames);
                    break;
                }
                case 'D': {
                    const int n = count();
                    if (n <= 2)
                        number(value_.day, n);
                    else if (n == 3)
                        out += format_.shortDayNames[weekday(value_)];
                    else if (n == 4)
                        out += format_.longDayNames[weekday(value_)];
                    else
                        append(n == 5 ? format_.shortDateFormat : format_.longDateFormat, level + 1);
                    break;
                }
                case 'H': {
                    const int n = count();
                    if (amPmFollows(pattern.substr(at))) twelveHour = true;
                    int hour = value_.hour;
                    if (twelveHour) {
                        if (hour == 0)
                            hour = 12;
                        else if (hour > 12)
                            hour -= 12;
                    }
                    number(hour, std::min(n, 2));
                    break;
                }
                case 'N':
                    number(value_.minute, std::min(count(), 2));
                    break;
                case 'S':
                    number(value_.second, std::min(count(), 2));
                    break;
                case 'Z':
                    number(value_.millisecond, std::min(count(), 3));
                    break;
                case 'T':
                    append(count() == 1 ? format_.shortTimeFormat : format_.longTimeFormat, level + 1);
                    break;
                case 'C':
                    count();
                    append(format_.shortDateFormat, level + 1);
                    if (value_.hour != 0 || value_.minute != 0 || value_.second != 0 ||
                        value_.millisecond != 0) {
                        out += ' ';
                        append(format_.longTimeFormat, level + 1);
                    }
                    break;
                case 'A':
                    if (amPm(pattern, at)) twelveHour = true;
                    break;
                case '/':
                    if (format_.dateSeparator != '\0') out += format_.dateSeparator;
                    break;
                case ':':
                    if (format_.timeSeparator != '\0') out += format_.timeSeparator;
                    break;
                case '\'':
                case '"': {
                    const std::size_t close = pattern.find(starter, at);
                    const std::size_t end = close == std::string_view::npos ? pattern.size() : close;
                    out += pattern.substr(at, end - at);
                    at = close == std::string_view::npos ? end : close + 1;
                    break;
                }
                default:
                    out += starter;
            }
        }
    }

    std::string out;

private:
    void number(int value, int digits) {
        std::string text = std::to_string(value < 0 ? -value : value);
        if (text.size() < static_cast<std::size_t>(digits)) text.insert(0, digits - text.size(), '0');
        if (value < 0) out += '-';
        out += text;
    }

    void monthName(const std::array<std::string, 12>& names) {
        if (value_.month >= 1 && value_.month <= 12) out += names[value_.month - 1];
    }

    // An hour element switches to the 12-hour clock when an am/pm element comes before the next hour
    // element; the first unquoted "a" decides either way.
    static bool amPmFollows(std::string_view rest) {
        bool quoted = false;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            const char c = rest[i];
            if ((c == 'A' || c == 'a') && !quoted)
                return startsWithNoCase(rest, i, "AM/PM") || startsWithNoCase(rest, i, "A/P") ||
                       startsWithNoCase(rest, i, "AMPM");
            if (c == 'H' || c == 'h') return false;
            if (c == '\'' || c == '"') quoted = !quoted;
        }
        return false;
    }

    // Writes the am/pm element that starts one before `at` and steps over it; a lone "a" stays as it is.
    bool amPm(std::string_view pattern, std::size_t& at) {
        const std::size_t start = at - 1;
        const bool afternoon = value_.hour >= 12;
        if (startsWithNoCase(pattern, start, "AM/PM")) {
            out += pattern.substr(start + (afternoon ? 3 : 0), 2);
            at = start + 5;
        } else if (startsWithNoCase(pattern, start, "A/P")) {
            out += pattern[start + (afternoon ? 2 : 0)];
            at = start + 3;
        } else if (startsWithNoCase(pattern, start, "AMPM")) {
            out += afternoon ? format_.timePMString : format_.timeAMString;
            at = start + 4;
        } else {
            out += pattern[start];
            return false;
        }
        return true;
    }

    const DateTime& value_;
    const FormatSettings& format_;
};

}  // namespace

std::string formatDateTime(std::string_view pattern, const DateTime& value, const FormatSettings& format) {
    DateWriter writer(value, format);
    writer.append(pattern.empty() ? std::string_view("C") : pattern, 0);
    return std::move(writer.out);
}

std::string shortDate(const DateTime& value, const FormatSettings& format) {
    return formatDateTime(format.shortDateFormat, value, format);
}

std::string longTime(const DateTime& value, const FormatSettings& format) {
    return formatDateTime(format.longTimeFormat, value, format);
}

}  // namespace dedar::text
