#pragma once
// Text and number conversions shared by the whole library. Texts hold one
// character per byte.

#include <cstdint>
#include <string>
#include <string_view>

#include "KeloCtrlExport.h"

namespace kelo {

// Numeric value of a text: its leading decimal number (sign, digits, an
// optional fraction and exponent), blanks ignored anywhere in it. A text that
// does not begin with a number counts as 0.
KELO_API double Val(std::string_view text);

// A number brought to the nearest whole number, halves to the even neighbour.
// Raises overflow (6) when the result does not fit.
KELO_API int32_t ToInt32(double value);
KELO_API int16_t ToInt16(double value);
KELO_API uint8_t ToByte(double value);

// A whole value that must fit 16 bits; raises overflow (6) otherwise.
KELO_API int16_t CheckInt16(int64_t value);

// Strict conversion of a whole text to a number: blanks around it are
// allowed, anything else that is not part of the number raises a type
// mismatch (13). An empty text raises 13 too.
KELO_API double TextToNumber(std::string_view text);

// Plain decimal form: the digits, a minus sign only when negative.
KELO_API std::string PlainDecimal(int64_t value);
// Signed decimal form: as the plain form, with one blank in front of zero and
// positive numbers (9600 becomes " 9600").
KELO_API std::string SignedDecimal(int64_t value);
KELO_API std::string SignedDecimal(double value);

// The text as a calendar date "yyyy/mm/dd" (also "yyyy-mm-dd"); false when it
// is not one.
KELO_API bool ParseCalendarDate(std::string_view text, int& year, int& month, int& day);
// 1 for Sunday to 7 for Saturday.
KELO_API int Weekday(int year, int month, int day);

}  // namespace kelo

namespace kelo {

// Pieces of a text that never fail on short texts: at most `n` characters
// from the left or the right, and `n` characters from the 1-based `start`.
KELO_API std::string Left(std::string_view text, size_t n);
KELO_API std::string Right(std::string_view text, size_t n);
KELO_API std::string Mid(std::string_view text, size_t start, size_t n = std::string::npos);

// The text in UTF-8, each byte taken as the Latin-1 character of that code,
// for where the terminal's single-byte texts must be stored or shown as
// UTF-8 (JSON).
KELO_API std::string Latin1ToUtf8(std::string_view bytes);

}  // namespace kelo
