// The table files: what reaches the terminal, and the line and reason of
// everything that must not.

#include "line/TableFiles.h"

#include <gtest/gtest.h>

namespace kelo::cli {
namespace {

// Comment lines starting with '#', blank lines, CRLF endings and extra spaces around fields are
// all skipped, so only the two alarms 08:30 30 and 12:00 90 are read.
TEST(TableFiles, GoodFilesParse) {
    auto alarms = ParseAlarms("# morning\n08:30 30\r\n\n  12:00   90  \n");
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_EQ(alarms[0].time, "08:30");
    EXPECT_EQ(alarms[1].delay, 90);

    // The word after a departure code is matched without regard to case: "depart" parses the same
    // as "Depart".
    auto codes = ParseDeparts("0012 Company\n345 depart\n0 Depart\n");
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_TRUE(codes[0].company);
    EXPECT_EQ(codes[1].code, 345);
    EXPECT_FALSE(codes[2].company);

    // A shift line is time, lock key, auto-lock flag and delay, so "08:00 2 1 5" has lock key 2,
    // auto lock on and delay 5.
    auto shifts = ParseShifts("08:00 2 1 5\n17:30 0 0 15\n");
    ASSERT_EQ(shifts.size(), 2u);
    EXPECT_TRUE(shifts[0].autoLock);
    EXPECT_EQ(shifts[1].lockKey, 0);
    EXPECT_EQ(shifts[1].delay, 15);
}

// Each text helper prints a line its parser takes back unchanged: departure codes padded to four
// digits, the word capitalised, and auto lock written as 1 or 0.
TEST(TableFiles, WhatIsPrintedReadsBack) {
    EXPECT_EQ(AlarmText("08:30", 30), "08:30 30");
    EXPECT_EQ(DepartText(12, true), "0012 Company");
    EXPECT_EQ(DepartText(345, false), "0345 Depart");
    EXPECT_EQ(ShiftText("08:00", 2, true, 5), "08:00 2 1 5");
    // 3599 is the largest alarm delay accepted, since 3600 is refused below.
    auto a = ParseAlarms(AlarmText("08:30", 3599));
    EXPECT_EQ(a[0].delay, 3599);
    auto d = ParseDeparts(DepartText(12, true) + "\n" + DepartText(345, false));
    EXPECT_EQ(d[0].code, 12);
    EXPECT_EQ(d[1].code, 345);
    // Lock key 9 and delay 99 are the largest values a shift accepts; 10 and 100 are refused
    // below.
    auto s = ParseShifts(ShiftText("17:30", 9, false, 99));
    EXPECT_FALSE(s[0].autoLock);
    EXPECT_EQ(s[0].lockKey, 9);
}

// Passes only when parsing throws TableFileError carrying the expected line number, with a message
// that starts with "line N: " and contains part. A parse that returns normally is reported as
// "accepted".
template <class Parse>
void ExpectRefused(Parse parse, const std::string& text, int line, const std::string& part) {
    SCOPED_TRACE(text);
    try {
        parse(text);
        ADD_FAILURE() << "accepted";
    } catch (const TableFileError& e) {
        EXPECT_EQ(e.Line(), line);
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(line) + ": ", 0), 0u);
    }
}

TEST(TableFiles, BadLinesAreNamed) {
    ExpectRefused(ParseAlarms, "08:30 30\n25:00 10\n", 2, "not a time of day");
    ExpectRefused(ParseAlarms, "7:30 10\n", 1, "not a time of day");
    ExpectRefused(ParseAlarms, "08:30 0\n", 1, "delay");
    ExpectRefused(ParseAlarms, "08:30 3600\n", 1, "delay");
    ExpectRefused(ParseAlarms, "08:30\n", 1, "hh:mm delay");
    ExpectRefused(ParseAlarms, "08:30 30\n# x\n08:30 40\n", 3, "already on line 1");
    // A file holds one Company code at most, codes run 0 to 9999, and a code may not appear twice
    // even with the other kind.
    ExpectRefused(ParseDeparts, "1 Company\n2 Company\n", 2, "second company code");
    ExpectRefused(ParseDeparts, "10000 Depart\n", 1, "0 to 9999");
    ExpectRefused(ParseDeparts, "12 Boss\n", 1, "neither Company nor Depart");
    ExpectRefused(ParseDeparts, "12 Company\n12 Depart\n", 2, "already on line 1");
    ExpectRefused(ParseShifts, "08:00 10 1 5\n", 1, "lock key");
    ExpectRefused(ParseShifts, "08:00 1 2 5\n", 1, "auto lock");
    ExpectRefused(ParseShifts, "08:00 1 1 100\n", 1, "delay");
    ExpectRefused(ParseShifts, "08:00 1 1 -1\n", 1, "delay");
}

// A runaway field is quoted cut short; a byte-order mark is not a field.
TEST(TableFiles, MessagesStayReadableAndAMarkIsSkipped) {
    const std::string huge(1 << 20, '9');
    for (const std::string& text : {huge + " 30\n", "08:30 " + huge + "\n"}) {
        try {
            ParseAlarms(text);
            ADD_FAILURE() << "accepted";
        } catch (const TableFileError& e) {
            EXPECT_LT(std::string(e.what()).size(), 200u);
            EXPECT_NE(std::string(e.what()).find("(1048576 characters)"), std::string::npos)
                << e.what();
        }
    }
    // A UTF-8 byte-order mark (EF BB BF) before the first line is dropped, not read as part of the
    // first field.
    EXPECT_EQ(ParseAlarms("\xEF\xBB\xBF"
                          "08:30 30\n")
                  .size(),
              1u);
    EXPECT_EQ(ParseDeparts("\xEF\xBB\xBF"
                           "0012 Company\n")
                  .size(),
              1u);
}

// The terminal holds 28 alarms, one Company code plus 16 Depart codes, and 20 shifts. The error
// names the first line past the limit.
TEST(TableFiles, CapacitiesOfTheTerminal) {
    auto times = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) {
            char line[32];
            // Line i is i/60 hours and i%60 minutes (i=28 gives "00:28 30"), so every time is
            // distinct and only the count can be refused.
            std::snprintf(line, sizeof line, "%02d:%02d 30\n", i / 60, i % 60);
            text += line;
        }
        return text;
    };
    EXPECT_EQ(ParseAlarms(times(28)).size(), 28u);
    ExpectRefused(ParseAlarms, times(29), 29, "at most 28");

    std::string codes = "9999 Company\n";
    for (int i = 1; i <= 16; ++i) codes += std::to_string(i) + " Depart\n";
    EXPECT_EQ(ParseDeparts(codes).size(), 17u);
    ExpectRefused(ParseDeparts, codes + "17 Depart\n", 18, "at most 16");

    std::string shifts;
    for (int i = 0; i < 21; ++i) shifts += (i < 10 ? "0" : "") + std::to_string(i) + ":00 1 1 5\n";
    ExpectRefused(ParseShifts, shifts, 21, "at most 20");
}

}  // namespace
}  // namespace kelo::cli
