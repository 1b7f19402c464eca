/*
 * Checks how the control reads and sets the terminal's clock over a scripted line. A read sends
 * query 'H' for the century and query 'T' for a yymmddhhmmss stamp, then acknowledges. A write
 * sends 'S' with the stamp and then 'G' with the weekday and century. Setting only the time or
 * only the date first reads the clock to keep the other half. Each test checks the control's error
 * code, the property-change marks recorded by the host and whether every scripted step was used.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ControlOnScript.h"
#include "ErrorChecks.h"
#include "common/KeloError.h"

namespace kelo {
namespace {

using test::Bytes;
using test::ControlOnScript;
using test::ErrorOf;
using test::Hex;

// The 'H' answer "xx19" still gives century 19, so the answer need not be exactly two characters.
// A prior error code of 4 is cleared to 0 by a successful read.
TEST(DeviceClockTest, ReadJoinsCenturyDateAndTime) {
    ControlOnScript t;
    t.AnswerQuery('H', "xx19");
    t.AnswerQuery('T', "990831123456");
    t.line->Expect(Bytes("06"));  // a second acknowledge after "T"
    t.control->SetErrorCode(4);
    EXPECT_EQ(t.control->DevDateTime(), "1999/08/31 12:34:56");
    EXPECT_EQ(t.control->ErrorCode(), 0);
    EXPECT_TRUE(t.line->Mismatches().empty());
    EXPECT_EQ(t.line->UnusedSteps(), 0u);
}

// Two full H/T reads are scripted, and UnusedSteps of 0 shows that DevDate and DevTime each read
// the clock rather than sharing one read.
TEST(DeviceClockTest, EachPropertyReadsTheClockAgain) {
    ControlOnScript t;
    for (int i = 0; i < 2; ++i) {
        t.AnswerQuery('H', "20");
        t.AnswerQuery('T', "260101080000");
        t.line->Expect(Bytes("06"));
    }
    EXPECT_EQ(t.control->DevDate(), "2026/01/01");
    EXPECT_EQ(t.control->DevTime(), "08:00:00");
    EXPECT_EQ(t.line->UnusedSteps(), 0u);
}

TEST(DeviceClockTest, SilentCenturyUsesTheComputersCentury) {
    ControlOnScript t;
    // ENQ, address '0', 'H' gets no reply, so the century query times out.
    t.line->Expect(Bytes("05 30 48"));
    // "H" times out; "T" is answered.
    t.line->Expect(Bytes("06 05 30 54")).Reply(EncodeFrame("260101080000"), 5);
    // The control falls back to the first two digits of the computer's current year, so "26/01/01"
    // becomes, for example, "2026/01/01" in year 2025.
    auto year = static_cast<int>(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(
                                                                 std::chrono::system_clock::now()))
                                     .year());
    EXPECT_EQ(t.control->DevDateTime(), std::to_string(year).substr(0, 2) + "26/01/01 08:00:00");
}

TEST(DeviceClockTest, FailedTimeReadGivesEmptyTextAndItsCode) {
    ControlOnScript t;
    t.AnswerQuery('H', "19");
    // Per the frame tests, the data "1" needs block check 0x30, so 0x00 fails the check. DevTime
    // then gives empty text, and the code is set rather than raised.
    t.line->Expect(Bytes("05 30 54")).Reply(Bytes("02 31 03 00"), 5);  // bad block check
    EXPECT_EQ(t.control->DevTime(), "");
    EXPECT_EQ(t.control->ErrorCode(), code::BadFrame);
}

TEST(DeviceClockTest, SetDateTimeWritesStampAndWeekday) {
    ControlOnScript t;
    // "0319" and "0620" (Friday in a later test) fit a two-digit weekday counting Sunday as 01,
    // followed by the century.
    t.AcceptWrite('S', "990831123456");
    t.AcceptWrite('G', "0319");  // 31 August 1999 was a Tuesday
    std::string text = "1999/08/31 12:34:56";
    t.control->SetErrorCode(1);
    t.control->SetDevDateTime(text);
    EXPECT_EQ(t.control->ErrorCode(), 0);
    EXPECT_EQ(t.line->UnusedSteps(), 0u);
    EXPECT_TRUE(t.line->Mismatches().empty());
    // A full date-time write marks no property changed, unlike SetDevTime and SetDevDate.
    EXPECT_TRUE(t.host->changed.empty());
}

// The character between date and time is not checked, so 'T' works as well as a space.
TEST(DeviceClockTest, SetDateTimeIgnoresTheSeparatorBetweenDateAndTime) {
    ControlOnScript t;
    t.AcceptWrite('S', "990831123456");
    t.AcceptWrite('G', "0319");
    std::string text = "1999/08/31T12:34:56";
    t.control->SetDevDateTime(text);
    EXPECT_EQ(t.line->UnusedSteps(), 0u);
}

// A wrong length sets BadFrame and returns without raising or writing any byte.
TEST(DeviceClockTest, SetDateTimeOfWrongLengthSendsNothing) {
    ControlOnScript t;
    std::string text = "1999/08/31 12:34";
    t.control->SetDevDateTime(text);
    EXPECT_EQ(t.control->ErrorCode(), code::BadFrame);
    EXPECT_EQ(t.line->Written(), "");
}

// Feb 30 is rejected, so the check is against the real calendar and not just field ranges. Bad
// dates raise TypeMismatch before any byte is sent.
TEST(DeviceClockTest, NoCalendarDateReachesTheTerminal) {
    for (std::string text : {"1999/13/45 12:00:00", "1999/02/30 12:00:00", "abcd/ef/gh 12:00:00"}) {
        ControlOnScript t;
        EXPECT_EQ(ErrorOf([&] { t.control->SetDevDateTime(text); }), err::TypeMismatch) << text;
        EXPECT_EQ(t.line->Written(), "") << text;
    }
}

TEST(DeviceClockTest, RefusedStampKeepsMembersAndSkipsWeekday) {
    ControlOnScript t;
    t.AnswerQuery('H', "19");
    t.AnswerQuery('T', "990831123456");
    t.line->Expect(Bytes("06"));
    // After the clock read, the stamp is offered (ACK), sent, and answered with NAK (0x15). The
    // control then ends with EOT.
    t.line->Expect(Bytes("05 30 53"))
        .Reply(Bytes("06"), 5)
        .Expect(EncodeFrame("990831070000"))
        .Reply(Bytes("15"), 5)
        .Expect(Bytes("04"));
    t.control->SetDevTime("07:00:00");
    EXPECT_EQ(t.control->ErrorCode(), code::Refused);
    EXPECT_TRUE(t.host->changed.empty());
    EXPECT_EQ(t.line->UnusedSteps(), 0u);
    // Nothing after the EOT: no weekday write.
    EXPECT_EQ(Hex(t.line->Written().substr(t.line->Written().size() - 1)), "04");
}

// The date 990831 from the read is kept and only the time is replaced. Only "DevTime" is marked
// changed.
TEST(DeviceClockTest, SetTimeKeepsTheTerminalsDate) {
    ControlOnScript t;
    t.AnswerQuery('H', "19");
    t.AnswerQuery('T', "990831123456");
    t.line->Expect(Bytes("06"));
    t.AcceptWrite('S', "990831070000");
    t.AcceptWrite('G', "0319");
    t.control->SetDevTime("07:00:00");
    EXPECT_EQ(t.control->ErrorCode(), 0);
    EXPECT_EQ(t.host->changed, std::vector<std::string>{"DevTime"});
    EXPECT_EQ(t.line->UnusedSteps(), 0u);
}

// The time 080910 is kept. The century "20" from the read and the new year 27 give stamp
// "270101080910".
TEST(DeviceClockTest, SetDateKeepsTheTerminalsTime) {
    ControlOnScript t;
    t.AnswerQuery('H', "20");
    t.AnswerQuery('T', "261212080910");
    t.line->Expect(Bytes("06"));
    t.AcceptWrite('S', "270101080910");
    t.AcceptWrite('G', "0620");  // 1 January 2027 is a Friday
    t.control->SetDevDate("2027/01/01");
    EXPECT_EQ(t.host->changed, std::vector<std::string>{"DevDate"});
    EXPECT_EQ(t.line->UnusedSteps(), 0u);
}

// The clock is read before the text is checked, so all read steps are used even though "7:00:00"
// then raises DataFormat.
TEST(DeviceClockTest, WrongLengthTimeRaisesAfterTheRead) {
    ControlOnScript t;
    t.AnswerQuery('H', "19");
    t.AnswerQuery('T', "990831123456");
    t.line->Expect(Bytes("06"));
    EXPECT_EQ(ErrorOf([&] { t.control->SetDevTime("7:00:00"); }), err::DataFormat);
    EXPECT_EQ(t.line->UnusedSteps(), 0u);
}

// When the host is not in user mode, every clock property and even ErrorCode raises DesignTime,
// and the line log stays empty.
TEST(DeviceClockTest, DesignTimeRaises382WithoutTouchingTheLine) {
    ControlOnScript t;
    t.host->userMode = false;
    std::string dt = "1999/08/31 12:34:56";
    for (auto f : std::vector<std::function<void()>>{
             [&] { t.control->DevDate(); }, [&] { t.control->DevTime(); },
             [&] { t.control->DevDateTime(); }, [&] { t.control->SetDevDateTime(dt); },
             [&] { t.control->SetDevTime("12:00:00"); }, [&] { t.control->ErrorCode(); }})
        EXPECT_EQ(ErrorOf(f), err::DesignTime);
    EXPECT_TRUE(t.line->Log().empty());
}

}  // namespace
}  // namespace kelo
