/*
 * Table-driven tests for the conversion helpers. Val reads the leading number of a text. ToInt32
 * and ToInt16 round halves to the even neighbour, and ToInt16 raises err::Overflow when the result
 * leaves the 16-bit range. TextToNumber raises err::TypeMismatch unless the whole text is a
 * number. The rest cover sign-padded decimals, substring helpers that never fail, Latin-1 to
 * UTF-8, and calendar dates with weekdays.
 */
#include "common/Conversions.h"

#include <gtest/gtest.h>

#include "common/KeloError.h"

namespace kelo {
namespace {

struct ValCase {
    const char* text;
    double value;
};

TEST(ValTest, LeadingNumberWithBlanksIgnored) {
    // Blanks anywhere are skipped: "1 2 3" gives 123 and "- 7" gives -7. Reading stops at the
    // first other character, so "7:30" gives 7 and "1e" gives 1. Only one sign is taken, so "--1"
    // gives 0.
    const ValCase cases[] = {
        {"", 0},     {"abc", 0},     {"12", 12},  {"  12", 12},  {"1 2 3", 123},
        {"-7", -7},  {"+7", 7},      {"- 7", -7}, {"12abc", 12}, {"12.5", 12.5},
        {".5", 0.5}, {"1e3", 1000},  {"1e", 1},   {"7:30", 7},   {"0012", 12},
        {"\t9", 9},  {"12.7", 12.7}, {"x12", 0},  {"--1", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << '"' << c.text << '"';
}

TEST(RoundingTest, HalvesGoToTheEvenNeighbour) {
    // Only exact halves go to the even neighbour: 2.5 gives 2, 1.5 gives 2, -1.5 gives -2 and
    // 2002.5 gives 2002, while 12.7 still gives 13.
    const std::pair<double, int32_t> cases[] = {
        {0.5, 0},   {1.5, 2},   {2.5, 2},        {-0.5, 0},      {-1.5, -2},
        {12.7, 13}, {12.4, 12}, {2001.25, 2001}, {2002.5, 2002}, {2040, 2040},
    };
    for (auto [in, out] : cases) EXPECT_EQ(ToInt32(in), out) << in;
}

TEST(RoundingTest, SixteenBitOverflowRaisesSix) {
    // 32767.4 rounds down to 32767 and fits; 32767.5 is a half that rounds to the even 32768,
    // which overflows.
    EXPECT_EQ(ToInt16(32767.4), 32767);
    EXPECT_EQ(ToInt16(-32768), -32768);
    for (double v : {32767.5, 32768.0, -32769.0, 1e12}) {
        try {
            ToInt16(v);
            // This line is reached only when no error was thrown; an exception of another type is
            // not caught here and still fails the test.
            ADD_FAILURE() << v << " did not overflow";
        } catch (const KeloError& e) {
            EXPECT_EQ(e.Number(), err::Overflow);
        }
    }
    EXPECT_THROW(CheckInt16(40000), KeloError);
    EXPECT_EQ(CheckInt16(-5), -5);
}

TEST(TextToNumberTest, WholeTextMustBeANumber) {
    // Surrounding blanks are allowed here, but inner blanks are not: "1 2" fails, although Val
    // would give 12 for it.
    EXPECT_DOUBLE_EQ(TextToNumber(" 42 "), 42);
    EXPECT_DOUBLE_EQ(TextToNumber("-3.5"), -3.5);
    for (const char* bad : {"", "abc", "12a", "1 2"}) {
        try {
            TextToNumber(bad);
            ADD_FAILURE() << '"' << bad << "\" converted";
        } catch (const KeloError& e) {
            EXPECT_EQ(e.Number(), err::TypeMismatch);
        }
    }
}

TEST(DecimalFormTest, PlainAndSigned) {
    EXPECT_EQ(PlainDecimal(9600), "9600");
    EXPECT_EQ(PlainDecimal(-1), "-1");
    // SignedDecimal puts a blank in the sign place for zero and positive values, and PlainDecimal
    // does not.
    EXPECT_EQ(SignedDecimal(int64_t{9600}), " 9600");
    EXPECT_EQ(SignedDecimal(int64_t{0}), " 0");
    EXPECT_EQ(SignedDecimal(int64_t{-1}), "-1");
    EXPECT_EQ(SignedDecimal(12.5), " 12.5");
}

TEST(TextPiecesTest, NeverFailOnShortTexts) {
    EXPECT_EQ(Left("abc", 5), "abc");
    EXPECT_EQ(Right("abc", 2), "bc");
    EXPECT_EQ(Right("abc", 9), "abc");
    // Mid counts from 1, so Mid("abcdef", 3, 2) gives "cd". A start past the end gives "", and
    // leaving out the length takes the rest of the text.
    EXPECT_EQ(Mid("abcdef", 3, 2), "cd");
    EXPECT_EQ(Mid("abc", 3, 5), "c");
    EXPECT_EQ(Mid("abc", 4, 1), "");
    EXPECT_EQ(Mid("abcdef", 2), "bcdef");
}

TEST(Latin1Test, EveryByteBecomesItsCharacterInUtf8) {
    EXPECT_EQ(Latin1ToUtf8(""), "");
    // Bytes below 0x80, including an embedded NUL, pass through unchanged; each byte from 0x80 up
    // becomes a two-byte UTF-8 sequence.
    EXPECT_EQ(Latin1ToUtf8("AZ az 09\x01\x7F"), "AZ az 09\x01\x7F");
    EXPECT_EQ(Latin1ToUtf8(std::string("\0", 1)), std::string("\0", 1));
    EXPECT_EQ(Latin1ToUtf8("\x80\xBF\xC0\xE9\xFF"), "\xC2\x80\xC2\xBF\xC3\x80\xC3\xA9\xC3\xBF");
}

TEST(CalendarTest, DatesAndWeekdays) {
    struct Case {
        const char* text;
        bool valid;
        int weekday;  // 1 Sunday .. 7 Saturday
    } cases[] = {
        {"1999/08/31", true, 3},  {"2000/02/29", true, 3},  {"2026/12/12", true, 7},
        {"2024-01-07", true, 1},  {"1999/13/45", false, 0}, {"1999/02/30", false, 0},
        {"1900/02/29", false, 0}, {"1999/08/3x", false, 0}, {"1999.08.31", false, 0},
        {"1999/8/31", false, 0},  {"1999/00/10", false, 0},
    };
    for (const auto& c : cases) {
        int y = 0, m = 0, d = 0;
        // ASSERT ends the test at the first mismatch, so Weekday is never called on fields a
        // failed parse left unset. Month and day need two digits, "/" and "-" are accepted and "."
        // is not; 1900 is no leap year, while 2000 is.
        ASSERT_EQ(ParseCalendarDate(c.text, y, m, d), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(Weekday(y, m, d), c.weekday) << c.text;
        }
    }
}

}  // namespace
}  // namespace kelo
