#include "base/text/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace dedar::text {

namespace {

// value = 0.d1d2d3... x 10^exponent; no trailing zeros in digits, and no digits at all for zero.
struct Decimal {
    std::string digits;
    int exponent = 0;
    bool negative = false;
};

// The value's 18 significant digits, then rounded half away from zero to at most `precision` significant
// digits and `decimals` digits after the point.
Decimal toDecimal(double value, int precision, int decimals) {
    Decimal result;
    result.negative = std::signbit(value);
    // As printf's "%.17e" writes it, without printf's cost.
    char buffer[40];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer - 1, std::fabs(value),
                                       std::chars_format::scientific, 17);
    *written.ptr = '\0';
    const std::string_view text(buffer, written.ptr);
    std::string digits;
    digits += text[0];
    digits += text.substr(2, 17);
    int exponent = std::atoi(buffer + text.find('e') + 1) + 1;
    if (digits[0] == '0') return result;

    const long keep = std::min<long>(precision, static_cast<long>(exponent) + decimals);
    if (keep < 0) return result;
    if (keep < static_cast<long>(digits.size())) {
        const bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            auto i = digits.size();
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                ++exponent;
            } else {
                ++digits[i - 1];
            }
        }
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (digits.empty()) return result;
    result.digits = std::move(digits);
    result.exponent = exponent;
    return result;
}

// What FormatFloat writes without a usable pattern: up to 15 significant digits, scientific only for
// very large or very small values.
std::string general(double value, const FormatSettings& format) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    const Decimal number = toDecimal(value, 15, 9999);
    if (number.digits.empty()) return "0";
    std::string out = number.negative ? "-" : "";
    const auto& digits = number.digits;
    const int exponent = number.exponent;
    if (exponent > 15 || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) (out += format.decimalSeparator) += digits.substr(1);
        out += 'E';
        if (exponent - 1 < 0) out += '-';
        out += std::to_string(std::abs(exponent - 1));
    } else if (exponent <= 0) {
        ((out += '0') += format.decimalSeparator).append(-exponent, '0') += digits;
    } else {
        std::string whole = digits.substr(0, std::min<std::size_t>(exponent, digits.size()));
        whole.resize(exponent, '0');
        out += whole;
        if (digits.size() > static_cast<std::size_t>(exponent))
            (out += format.decimalSeparator) += digits.substr(exponent);
    }
    return out;
}

// A quoted text opening at `at`: its content and the index behind it (a text that never closes runs to
// the end).
struct Quoted {
    std::string_view content;
    std::size_t next;
};

Quoted quotedAt(std::string_view text, std::size_t at) {
    const std::size_t close = text.find(text[at], at + 1);
    if (close == std::string_view::npos) return {text.substr(at + 1), text.size()};
    return {text.substr(at + 1, close - at - 1), close + 1};
}

bool isQuote(char c) { return c == '\'' || c == '"'; }

std::vector<std::string_view> sectionsOf(std::string_view pattern) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < pattern.size() && sections.size() < 2) {
        if (isQuote(pattern[at])) {
            at = quotedAt(pattern, at).next;
        } else if (pattern[at] == ';') {
            sections.push_back(pattern.substr(start, at - start));
            start = ++at;
        } else {
            ++at;
        }
    }
    std::string_view last = pattern.substr(start);
    // A third section ends at a further separator; what follows plays no part.
    at = 0;
    while (at < last.size() && last[at] != ';') at = isQuote(last[at]) ? quotedAt(last, at).next : at + 1;
    sections.push_back(last.substr(0, at));
    return sections;
}

struct Layout {
    int digitCount = 0;
    int decimalIndex = -1;  // digit positions in front of the decimal point
    int firstDigit = 0;     // integer positions from the first "0" up to the point: digits always written
    int lastDigit = 0;      // minus the decimal positions up to the last "0": decimals always written
    bool grouping = false;
    bool scientific = false;
};

Layout layoutOf(std::string_view section) {
    Layout layout;
    int firstZero = -1;
    int lastZero = 0;
    for (std::size_t at = 0; at < section.size();) {
        const char c = section[at];
        if (isQuote(c)) {
            at = quotedAt(section, at).next;
            continue;
        }
        ++at;
        if (c == '0' || c == '#') {
            if (c == '0') {
                if (firstZero < 0) firstZero = layout.digitCount;
                lastZero = layout.digitCount + 1;
            }
            ++layout.digitCount;
        } else if (c == '.') {
            if (layout.decimalIndex < 0) layout.decimalIndex = layout.digitCount;
        } else if (c == ',') {
            layout.grouping = true;
        } else if ((c == 'E' || c == 'e') && at < section.size() &&
                   (section[at] == '+' || section[at] == '-')) {
            layout.scientific = true;
            ++at;
            while (at < section.size() && section[at] == '0') ++at;
        }
    }
    if (layout.decimalIndex < 0) layout.decimalIndex = layout.digitCount;
    layout.firstDigit = firstZero < 0 ? 0 : std::max(0, layout.decimalIndex - firstZero);
    layout.lastDigit = std::min(0, layout.decimalIndex - lastZero);
    return layout;
}

class NumberWriter {
public:
    NumberWriter(const Layout& layout, const Decimal& number, const FormatSettings& format)
        : layout_(layout), number_(number), format_(format) {
        if (layout.scientific) {
            digitPlace_ = layout.decimalIndex;
            digitDelta_ = 0;
        } else {
            digitDelta_ = number.exponent - layout.decimalIndex;
            digitPlace_ = digitDelta_ >= 0 ? number.exponent : layout.decimalIndex;
        }
    }

    std::string write(std::string_view section, bool minus) {
        if (minus) out_ += '-';
        for (std::size_t at = 0; at < section.size();) {
            const char c = section[at];
            if (isQuote(c)) {
                const Quoted quoted = quotedAt(section, at);
                out_ += quoted.content;
                at = quoted.next;
                continue;
            }
            ++at;
            if (c == '0' || c == '#') {
                digitPosition();
            } else if (c == '.' || c == ',') {
                // The point is written with the first decimal digit, separators by the grouping.
            } else if ((c == 'E' || c == 'e') && at < section.size() &&
                       (section[at] == '+' || section[at] == '-')) {
                const bool alwaysSign = section[at++] == '+';
                int minDigits = 0;
                while (at < section.size() && section[at] == '0') ++at, ++minDigits;
                exponent(c, alwaysSign, std::min(minDigits, 4));
            } else {
                out_ += c;
            }
        }
        return std::move(out_);
    }

private:
    void writeDigit(char digit) {
        if (digitPlace_ == 0) out_ += format_.decimalSeparator;
        out_ += digit;
        --digitPlace_;
        if (layout_.grouping && digitPlace_ > 1 && digitPlace_ % 3 == 0) out_ += format_.thousandSeparator;
    }

    void nextDigit() {
        if (next_ < number_.digits.size())
            writeDigit(number_.digits[next_++]);
        else if (digitPlace_ <= layout_.lastDigit)
            --digitPlace_;
        else
            writeDigit('0');
    }

    // Integer digits beyond the pattern's positions all go in front of its first position.
    void digitPosition() {
        if (digitDelta_ < 0) {
            ++digitDelta_;
            if (digitPlace_ <= layout_.firstDigit)
                writeDigit('0');
            else
                --digitPlace_;
            return;
        }
        for (; digitDelta_ > 0; --digitDelta_) nextDigit();
        nextDigit();
    }

    void exponent(char letter, bool alwaysSign, int minDigits) {
        const int value = number_.digits.empty() ? 0 : number_.exponent - layout_.decimalIndex;
        out_ += letter;
        if (value < 0)
            out_ += '-';
        else if (alwaysSign)
            out_ += '+';
        std::string digits = std::to_string(std::abs(value));
        if (digits.size() < static_cast<std::size_t>(minDigits))
            digits.insert(0, minDigits - digits.size(), '0');
        out_ += digits;
    }

    const Layout& layout_;
    const Decimal& number_;
    const FormatSettings& format_;
    std::string out_;
    int digitPlace_ = 0;  // integer positions still to come; zero and below: decimal positions
    int digitDelta_ = 0;
    std::size_t next_ = 0;
};

Decimal rounded(double value, const Layout& layout) {
    if (layout.scientific) return toDecimal(value, std::clamp(layout.digitCount, 1, 18), 9999);
    return toDecimal(value, 18, layout.digitCount - layout.decimalIndex);
}

}  // namespace

std::string formatFloat(std::string_view pattern, double value, const FormatSettings& format) {
    const auto sections = sectionsOf(pattern);
    if (sections[0].empty() || !std::isfinite(value)) return general(value, format);

    const auto usable = [&](std::size_t index) {
        return index < sections.size() && !sections[index].empty();
    };
    // The section goes by the value's own sign, also where the value rounds to zero.
    std::size_t index = value > 0 ? 0 : value < 0 ? 1 : 2;
    if (!usable(index)) index = 0;
    const Layout layout = layoutOf(sections[index]);
    const Decimal number = rounded(value, layout);
    if (!layout.scientific && number.exponent > 18) return general(value, format);
    // The negative section writes the magnitude; the first writes no minus sign before what shows as zero.
    const bool minus = number.negative && index == 0 && !number.digits.empty();
    return NumberWriter(layout, number, format).write(sections[index], minus);
}

}  // namespace dedar::text
