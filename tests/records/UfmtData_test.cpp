// The unformatted download against a scripted terminal: blocks handed on
// byte for byte, the reset at the end and on a break, failures reported.

#include <gtest/gtest.h>

#include "RecordsRig.h"

namespace kelo::test {
namespace {

// Every byte value, in an order that puts each of them next to many others.
std::string AllBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    for (int i = 255; i >= 0; --i) s += static_cast<char>((i * 7) & 0xFF);
    return s;
}

// The terminal sends `frame` in pieces with gaps well under the time-out.
// A boundary right after an ETX and one more byte would look like the end of
// the frame, so no piece ends there.
void ReplyInPieces(ScriptedLine& line, const std::string& frame, size_t piece) {
    size_t at = 0;
    while (at < frame.size()) {
        size_t end = std::min(frame.size(), at + piece);
        while (end < frame.size() && end >= 2 && frame[end - 2] == ctl::ETX) ++end;
        line.Reply(frame.substr(at, end - at), 1500);
        at = end;
    }
}

TEST(UfmtDataDownload, BlocksAreHandedOnUnchanged) {
    RecordsRig rig;
    const std::string first = AllBytes();
    const std::string second = std::string("\x02\x03\x04\x00\x15\x06", 6) + "tail";
    rig.line->Expect(Command('L'));
    ReplyInPieces(*rig.line, Framed(first), 37);
    rig.line->Expect(kAck).Reply(Framed(second), 5);
    rig.line->Expect(kAck).Reply(kEot, 5);
    rig.AnswerReset();

    ASSERT_TRUE(rig.ufmt->Read());
    EXPECT_EQ(rig.ufmt->Data(), first);
    EXPECT_FALSE(rig.ufmt->EOD());
    ASSERT_TRUE(rig.ufmt->ReadNext());
    EXPECT_EQ(rig.ufmt->Data(), second);
    EXPECT_FALSE(rig.ufmt->EOD());

    ASSERT_TRUE(rig.ufmt->ReadNext());
    EXPECT_TRUE(rig.ufmt->EOD());
    EXPECT_EQ(rig.ufmt->Data(), "");
    EXPECT_TRUE(rig.ScriptMet()) << ::testing::PrintToString(rig.line->Mismatches());
    // Nothing follows "L"; the reset comes right after the end of the data.
    EXPECT_EQ(Hex(rig.line->Written()), "05 30 4C 06 06 05 30 52 06");
}

TEST(UfmtDataDownload, EndOfDataReportsSuccessEvenWhenTheResetFails) {
    RecordsRig rig;
    rig.line->Expect(Command('L')).Reply(Framed("abc"), 5);
    rig.line->Expect(kNak).Reply(kEot, 5);
    rig.line->Expect(Command('R'));  // no answer to the reset

    ASSERT_TRUE(rig.ufmt->Read());
    EXPECT_TRUE(rig.ufmt->RetryRead());
    EXPECT_TRUE(rig.ufmt->EOD());
    EXPECT_EQ(rig.ufmt->Data(), "");
    EXPECT_EQ(rig.ErrorCode(), code::TimedOut);  // what the reset left
    EXPECT_TRUE(rig.ScriptMet());
}

TEST(UfmtDataDownload, EmptyFirstBlockAndASecondDownload) {
    RecordsRig rig;
    rig.line->Expect(Command('L')).Reply(Framed(""), 5);
    rig.line->Expect(kAck).Reply(kEot, 5);
    rig.AnswerReset();
    rig.line->Expect(Command('L')).Reply(Framed("again"), 5);

    ASSERT_TRUE(rig.ufmt->Read());
    EXPECT_EQ(rig.ufmt->Data(), "");
    ASSERT_TRUE(rig.ufmt->ReadNext());
    ASSERT_TRUE(rig.ufmt->EOD());
    ASSERT_TRUE(rig.ufmt->Read());
    EXPECT_FALSE(rig.ufmt->EOD());
    EXPECT_EQ(rig.ufmt->Data(), "again");
    EXPECT_TRUE(rig.ScriptMet());
}

TEST(UfmtDataFaults, FailingReadNextThenRetryRead) {
    RecordsRig rig;
    rig.line->Expect(Command('L')).Reply(Framed("one"), 5);
    std::string bad = Framed("two");
    bad.back() ^= 0x01;
    rig.line->Expect(kAck).Reply(bad, 5);
    rig.line->Expect(kNak).Reply(Framed("two"), 5);

    ASSERT_TRUE(rig.ufmt->Read());
    EXPECT_FALSE(rig.ufmt->ReadNext());
    EXPECT_EQ(rig.ErrorCode(), code::BadFrame);
    EXPECT_EQ(rig.ufmt->Data(), "");
    EXPECT_FALSE(rig.ufmt->EOD());
    EXPECT_TRUE(rig.ufmt->RetryRead());
    EXPECT_EQ(rig.ufmt->Data(), "two");
    EXPECT_TRUE(rig.ScriptMet());
}

TEST(UfmtDataFaults, FailedReadEmptiesData) {
    RecordsRig rig;
    rig.line->Expect(Command('L')).Reply(Framed("old"), 5);
    rig.line->Expect(kAck).Reply(kEot, 5);
    rig.AnswerReset();
    rig.line->Expect(Command('L'));  // silent

    ASSERT_TRUE(rig.ufmt->Read());
    ASSERT_TRUE(rig.ufmt->ReadNext());
    ASSERT_TRUE(rig.ufmt->EOD());
    EXPECT_FALSE(rig.ufmt->Read());
    EXPECT_EQ(rig.ErrorCode(), code::TimedOut);
    EXPECT_EQ(rig.ufmt->Data(), "");
    EXPECT_FALSE(rig.ufmt->EOD());  // Read clears it before asking
    EXPECT_TRUE(rig.ScriptMet());
}

TEST(UfmtDataBreak, BeforeAnyReadSendsTheResetOnly) {
    RecordsRig rig;
    rig.AnswerReset();
    rig.ufmt->Break();
    EXPECT_EQ(rig.ufmt->Data(), "");
    EXPECT_FALSE(rig.ufmt->EOD());
    EXPECT_TRUE(rig.ScriptMet());
    EXPECT_EQ(Hex(rig.line->Written()), "05 30 52 06");
}

TEST(UfmtDataBreak, MidDownloadForgetsTheBlockAndKeepsEod) {
    RecordsRig rig;
    rig.line->Expect(Command('L')).Reply(Framed("first"), 5);
    rig.line->Expect(Command('R'));  // the reset goes unanswered

    ASSERT_TRUE(rig.ufmt->Read());
    rig.ufmt->Break();
    EXPECT_EQ(rig.ufmt->Data(), "");
    EXPECT_FALSE(rig.ufmt->EOD());
    EXPECT_EQ(rig.ErrorCode(), code::TimedOut);
    EXPECT_TRUE(rig.ScriptMet());
}

TEST(UfmtDataControl, NewTerminalNumberForgetsTheBlock) {
    RecordsRig rig;
    rig.line->Expect(Command('L')).Reply(Framed("block"), 5);
    ASSERT_TRUE(rig.ufmt->Read());
    rig.control->SetID(7);
    EXPECT_EQ(rig.ufmt->Data(), "");
}

TEST(UfmtDataControl, UnlinkedObjectRaisesObjectNotSet) {
    UfmtData data;
    ExpectError(err::ObjectNotSet, [&] { data.Read(); });
    ExpectError(err::ObjectNotSet, [&] { data.Break(); });
}

}  // namespace
}  // namespace kelo::test
