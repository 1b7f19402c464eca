/*
 * Turns texts into numbers and back, rounds numbers to whole types, reads calendar dates and
 * slices texts. One private scanner reads the leading decimal number of a text. The lenient Val
 * uses it skipping blanks even between digits, and gets 0 when there is no number. The strict
 * TextToNumber uses it and allows only blanks around the number. Every whole-number conversion
 * passes through one half-to-even rounding step, then checks the target range and raises overflow
 * (6) when the value does not fit.
 */
#include "common/Conversions.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/KeloError.h"

namespace kelo {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal number at the start of `text`, skipping blanks where `skip`
// says so. Returns the number of characters used (0 when there is no number).
size_t ScanNumber(std::string_view text, bool skipBlanksInside, double& out) {
    size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && IsBlank(text[i])) ++i;
    };
    skip();
    std::string digits;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        // A plus sign is dropped and only a minus goes into the text; blanks may follow either
        // sign.
        if (text[i] == '-') digits += '-';
        ++i;
        skip();
    }
    bool any = false;
    auto takeDigits = [&] {
        for (;;) {
            if (skipBlanksInside) skip();
            if (i < text.size() && IsDigit(text[i])) {
                digits += text[i++];
                any = true;
            } else {
                break;
            }
        }
    };
    takeDigits();
    if (i < text.size() && text[i] == '.') {
        digits += '.';
        ++i;
        takeDigits();
    }
    // A sign or point with no digit, such as "-" or ".", is not a number: 0 characters used and a
    // value of 0.
    if (!any) {
        out = 0;
        return 0;
    }
    // Exponent: only when digits follow it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        // A 'd' or 'D' marker is rewritten as 'e' for strtod, so "1.5d3" gives 1500. When no
        // digits follow the marker, as in "2e", `i` stays on the marker and the marker counts as
        // text after the number.
        size_t j = i + 1;
        std::string exp = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exp += text[j++];
        size_t expDigits = 0;
        while (j < text.size() && IsDigit(text[j])) {
            exp += text[j++];
            ++expDigits;
        }
        if (expDigits > 0) {
            digits += exp;
            i = j;
        }
    }
    out = std::strtod(digits.c_str(), nullptr);
    return i;
}

int64_t RoundHalfEven(double value) {
    // NaN has no whole neighbour, so it counts as overflow.
    if (std::isnan(value)) Raise(err::Overflow);
    double r = std::nearbyint(value);  // default rounding mode: to nearest, ties to even
    // The bound lies just inside the int64 range, so the cast below is defined, and infinities
    // fail here too. 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    if (r < -9.2e18 || r > 9.2e18) Raise(err::Overflow);
    return static_cast<int64_t>(r);
}

}  // namespace

double Val(std::string_view text) {
    double v = 0;
    ScanNumber(text, true, v);
    return v;
}

int32_t ToInt32(double value) {
    // Rounding comes before the range check, so 2147483647.5 rounds to the even 2147483648 and
    // overflows.
    int64_t r = RoundHalfEven(value);
    if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
        Raise(err::Overflow);
    return static_cast<int32_t>(r);
}

int16_t ToInt16(double value) {
    return CheckInt16(RoundHalfEven(value));
}

uint8_t ToByte(double value) {
    int64_t r = RoundHalfEven(value);
    // -0.4 rounds to 0 and passes; 255.5 rounds to 256 and overflows.
    if (r < 0 || r > 255) Raise(err::Overflow);
    return static_cast<uint8_t>(r);
}

int16_t CheckInt16(int64_t value) {
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
        Raise(err::Overflow);
    return static_cast<int16_t>(value);
}

double TextToNumber(std::string_view text) {
    double v = 0;
    // The scanner skips leading blanks but not blanks between digits, so in "1 2" it stops after
    // the "1".
    size_t used = ScanNumber(text, false, v);
    if (used == 0) Raise(err::TypeMismatch);
    while (used < text.size() && IsBlank(text[used])) ++used;
    // Anything left after the trailing blanks fails, so "2e" and "1 2" both raise 13. An empty or
    // all-blank text has already failed above with 0 characters used.
    if (used != text.size()) Raise(err::TypeMismatch);
    return v;
}

std::string PlainDecimal(int64_t value) {
    return std::to_string(value);
}

std::string SignedDecimal(int64_t value) {
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string SignedDecimal(double value) {
    char buf[40];
    // %.15g gives at most 15 significant digits, so 0.1 prints as "0.1" and 1e20 as "1e+20".
    std::snprintf(buf, sizeof buf, "%.15g", value);
    std::string s = buf;
    return value < 0 ? s : " " + s;
}

bool ParseCalendarDate(std::string_view text, int& year, int& month, int& day) {
    if (text.size() != 10) return false;
    // Positions 4 and 7 hold the separators; every other position must be a digit.
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (!IsDigit(text[i])) return false;
    char sep = text[4];
    // Both separators must be the same character, so "2024/01-05" is refused.
    if ((sep != '/' && sep != '-') || text[7] != sep) return false;
    auto num = [&](size_t at, size_t len) {
        int v = 0;
        for (size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    // Years below 100 are refused. The outputs are written only after every check has passed.
    if (y < 100 || m < 1 || m > 12 || d < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // February gets 29 days in leap years: 2000 is a leap year and 1900 is not, so "1900-02-29" is
    // refused.
    int limit = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
    if (d > limit) return false;
    year = y;
    month = m;
    day = d;
    return true;
}

int Weekday(int year, int month, int day) {
    // Sakamoto's method: 0 = Sunday.
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the previous year. For 2024-01-01 the year becomes
    // 2023, the sum is 2514, and 2514 % 7 = 1 (Monday), which is returned as 2.
    if (month < 3) year -= 1;
    int w = (year + year / 4 - year / 100 + year / 400 + t[month - 1] + day) % 7;
    return w + 1;
}

}  // namespace kelo

namespace kelo {

std::string Left(std::string_view text, size_t n) {
    return std::string(text.substr(0, n));
}

std::string Right(std::string_view text, size_t n) {
    // The substring from size - n is taken only when n is smaller than the size.
    return std::string(n >= text.size() ? text : text.substr(text.size() - n));
}

std::string Mid(std::string_view text, size_t start, size_t n) {
    // A start of 0 or past the end gives the empty text. A count running past the end is cut by
    // substr, so Mid("abc", 3) is "c".
    if (start < 1 || start > text.size()) return {};
    return std::string(text.substr(start - 1, n));
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Latin-1 codes equal the first 256 Unicode code points, so a byte of 0x80 or above becomes
    // two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace kelo
