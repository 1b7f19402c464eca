// Every exchange of the letter table against a scripted terminal.

#include <gtest/gtest.h>

#include <functional>

#include "ControlOnScript.h"
#include "common/KeloError.h"
#include "link/Frame.h"

namespace kelo {
namespace {

using test::Bytes;
using test::ControlOnScript;
using test::Hex;
using test::ScriptedLine;

const std::string ENQ0 = "05 30 ";  // ENQ and the address of terminal 0

// One scripted exchange: the letter and parameter handed to SendCommand, how the terminal side
// answers, the CommandResult expected back and the exact bytes the computer must have written. A
// case fails on a wrong byte as well as on a wrong verdict.
struct DialogueCase {
    const char* name;
    // Besides table letters such as M, T or S, single signs stand for bare signals: > asks for the
    // next block (ACK), & repeats one (NAK), < sends EOT, ~ sends ACK and | sends a data frame
    // alone, as the cases below show.
    std::string letter;
    std::string parameter;
    std::function<void(ScriptedLine&)> script;
    // Brace order in the cases is Success, Code, Answer, EndOfData; each field is compared on its
    // own.
    CommandResult expected;
    std::string written;  // everything the computer wrote, in hex
};

class DialogueTest : public ::testing::TestWithParam<DialogueCase> {};

// The script is loaded before the command runs, so the line already holds its replies and expected
// writes. Answer and Written are compared as hex so that control bytes read plainly in a failure
// message.
TEST_P(DialogueTest, ResultAndBytes) {
    const DialogueCase& c = GetParam();
    ControlOnScript t;
    c.script(*t.line);
    CommandResult r = t.control->SendCommand(c.letter, c.parameter);
    EXPECT_EQ(r.Success, c.expected.Success);
    EXPECT_EQ(r.Code, c.expected.Code);
    EXPECT_EQ(Hex(r.Answer), Hex(c.expected.Answer));
    EXPECT_EQ(r.EndOfData, c.expected.EndOfData);
    EXPECT_EQ(Hex(t.line->Written()), c.written);
    // An Expect step that met other bytes is recorded in Mismatches, so a case can fail here even
    // when the result came out right.
    EXPECT_TRUE(t.line->Mismatches().empty()) << t.line->Mismatches().front();
}

// A sound frame: STX, the data abc, ETX and its block check byte. Most cases reuse it as the
// terminal's answer.
const std::string kFrameAbc = Bytes("02 61 62 63 03 61");

// The last argument turns each case's name into its test name. Reply delays are milliseconds on
// the scripted line's clock, the one NowMs reads.
INSTANTIATE_TEST_SUITE_P(
    Exchanges, DialogueTest,
    ::testing::Values(
        // Queries: the answer's data, then an acknowledge whatever happened.
        DialogueCase{"QueryAcknowledged",
                     "M",
                     "",
                     [](ScriptedLine& l) { l.Expect(Bytes("05 30 4D")).Reply(kFrameAbc, 5); },
                     {true, 0, "abc", false},
                     ENQ0 + "4D 06"},
        DialogueCase{"QueryTimesOutStillAcknowledged",
                     "T",
                     "",
                     [](ScriptedLine&) {},
                     {false, 1, "", false},
                     ENQ0 + "54 06"},
        DialogueCase{"QueryBadBccStillAcknowledged",
                     "B",
                     "",
                     [](ScriptedLine& l) { l.Reply(Bytes("02 61 03 00"), 5); },
                     {false, 5, "", false},
                     ENQ0 + "42 06"},
        DialogueCase{"QueryStrayByteBeforeStx",
                     "C",
                     "",
                     [](ScriptedLine& l) { l.Reply(Bytes("00 02 61 03 60"), 5); },
                     {false, 5, "", false},
                     ENQ0 + "43 06"},
        DialogueCase{"QueryLoneNakTimesOutWithWhatArrived",
                     "J",
                     "",
                     [](ScriptedLine& l) { l.Reply(Bytes("15"), 5); },
                     {false, 1, Bytes("15"), false},
                     ENQ0 + "4A 06"},
        DialogueCase{"QueryLoneEotTimesOut",
                     "Z",
                     "",
                     [](ScriptedLine& l) { l.Reply(Bytes("04"), 5); },
                     {false, 1, Bytes("04"), false},
                     ENQ0 + "5A 06"},
        DialogueCase{"QueryParityBeatsTimeOut",
                     "H",
                     "",
                     [](ScriptedLine& l) { l.ParityError(5); },
                     {false, 2, "", false},
                     ENQ0 + "48 06"},
        DialogueCase{"QueryParityOnSoundFrame",
                     "A",
                     "",
                     [](ScriptedLine& l) { l.ParityError(1).Reply(kFrameAbc, 1); },
                     {false, 2, kFrameAbc, false},
                     ENQ0 + "41 06"},
        DialogueCase{"DownloadStartIsNotAcknowledged",
                     "I",
                     "",
                     [](ScriptedLine& l) { l.Reply(kFrameAbc, 5); },
                     {true, 0, "abc", false},
                     ENQ0 + "49"},
        DialogueCase{"RawDownloadStartIsNotAcknowledged",
                     "L",
                     "",
                     [](ScriptedLine& l) { l.Reply(kFrameAbc, 5); },
                     {true, 0, "abc", false},
                     ENQ0 + "4C"},
        // Pieces with gaps shorter than the time-out are collected whole.
        DialogueCase{"TrickleWithinTimeOut",
                     "M",
                     "",
                     [](ScriptedLine& l) {
                         // Each gap of 2000.9 ms is just under the time-out at 9600 baud, which
                         // the speed test below pins between 2001 and 2001.3 ms. The three pieces
                         // therefore make one frame.
                         l.Reply(Bytes("02 61"), 2000)
                             .Reply(Bytes("62 63"), 2000.9)
                             .Reply(Bytes("03 61"), 2000.9);
                     },
                     {true, 0, "abc", false},
                     ENQ0 + "4D 06"},
        DialogueCase{"GapPastTimeOut",
                     "M",
                     "",
                     [](ScriptedLine& l) {
                         // The second piece comes 2001.2 ms after the first, past the time-out.
                         // The wait ends holding only STX and a, reported as a time-out with those
                         // two bytes as the answer.
                         l.Reply(Bytes("02 61"), 10).Reply(Bytes("62 63 03 61"), 2001.2);
                     },
                     {false, 1, Bytes("02 61"), false},
                     ENQ0 + "4D 06"},
        // A piece boundary just after a data 0x03 and one more byte ends the frame there.
        DialogueCase{
            "CompletionRuleOnPartialArrival",
            "M",
            "",
            [](ScriptedLine& l) { l.Reply(Bytes("02 03 61"), 5).Reply(Bytes("03 60"), 5); },
            {false, 5, "", false},
            ENQ0 + "4D 06"},

        // Writes: go-ahead, frame, verdict, then EOT for the write-and-end letters.
        DialogueCase{"WriteAccepted",
                     "S",
                     "990831123456",
                     [](ScriptedLine& l) {
                         // The go-ahead ACK comes before the frame is written, and the frame then
                         // gets its own verdict. EOT closes the exchange whatever that verdict is,
                         // as the refused case below shows.
                         l.Expect(Bytes("05 30 53"))
                             .Reply(Bytes("06"), 3)
                             .Expect(EncodeFrame("990831123456"))
                             .Reply(Bytes("06"), 3);
                     },
                     {true, 0, "", false},
                     ENQ0 + "53 " + Hex(EncodeFrame("990831123456")) + " 04"},
        DialogueCase{
            "WriteGoAheadNakStillSendsFrame",
            "F",
            "3",
            [](ScriptedLine& l) {
                // The go-ahead here is a NAK, yet the frame still goes out and the verdict alone
                // decides the result. The expected bytes are ENQ, address and F followed by the
                // frame for 3, matched as one sequence.
                l.Reply(Bytes("15"), 3).Expect(Bytes("05 30 46 02 33 03 32")).Reply(Bytes("06"), 3);
            },
            {true, 0, "", false},
            ENQ0 + "46 02 33 03 32 04"},
        DialogueCase{"WriteRefusedStillEnds",
                     "P",
                     "x",
                     [](ScriptedLine& l) {
                         // A NAK verdict gives code 4 with Success false, but EOT is still written
                         // after it.
                         l.Expect(Bytes("05 30 50"))
                             .Reply(Bytes("06"), 3)
                             .Expect(EncodeFrame("x"))
                             .Reply(Bytes("15"), 3);
                     },
                     {false, 4, "", false},
                     ENQ0 + "50 " + Hex(EncodeFrame("x")) + " 04"},
        DialogueCase{"WriteGoAheadTimeOutSendsNoFrame",
                     "G",
                     "0319",
                     [](ScriptedLine&) {},
                     {false, 1, "", false},
                     ENQ0 + "47 04"},
        DialogueCase{"WriteVerdictTimeOut",
                     "S",
                     "1",
                     [](ScriptedLine& l) { l.Expect(Bytes("05 30 53")).Reply(Bytes("06"), 3); },
                     {false, 1, "", false},
                     ENQ0 + "53 02 31 03 30 04"},
        DialogueCase{"WriteEmptyParameterSendsNoFrame",
                     "S",
                     "",
                     [](ScriptedLine& l) {
                         // With no parameter no frame is written, yet a second ACK is still read
                         // as the verdict before EOT goes out.
                         l.Expect(Bytes("05 30 53")).Reply(Bytes("06"), 3).Reply(Bytes("06"), 3);
                     },
                     {true, 0, "", false},
                     ENQ0 + "53 04"},
        DialogueCase{"WriteParityAfterVerdict",
                     "S",
                     "1",
                     [](ScriptedLine& l) {
                         // The parity error comes after the go-ahead. The frame and EOT still go
                         // out, and the result is code 2 rather than the 4 a NAK verdict alone
                         // gives: parity outranks the refusal.
                         l.Expect(Bytes("05 30 53"))
                             .Reply(Bytes("06"), 3)
                             .ParityError(1)
                             .Expect(Bytes("02 31 03 30"))
                             .Reply(Bytes("15"), 3);
                     },
                     {false, 2, "", false},
                     ENQ0 + "53 02 31 03 30 04"},
        DialogueCase{"WriteOnlyLettersDoNotEnd",
                     "U",
                     "08300030",
                     [](ScriptedLine& l) {
                         // U writes its frame and takes its verdict but ends without EOT, unlike
                         // S, F, P and G above.
                         l.Expect(Bytes("05 30 55"))
                             .Reply(Bytes("06"), 3)
                             .Expect(EncodeFrame("08300030"))
                             .Reply(Bytes("06"), 3);
                     },
                     {true, 0, "", false},
                     ENQ0 + "55 " + Hex(EncodeFrame("08300030"))},
        DialogueCase{"DataFrame",
                     "|",
                     "abc",
                     [](ScriptedLine& l) { l.Expect(kFrameAbc).Reply(Bytes("06"), 3); },
                     {true, 0, "", false},
                     Hex(kFrameAbc)},
        DialogueCase{"DataFrameRefused",
                     "|",
                     "abc",
                     [](ScriptedLine& l) { l.Expect(kFrameAbc).Reply(Bytes("15"), 3); },
                     {false, 4, "", false},
                     Hex(kFrameAbc)},
        // A verdict of more than NAK alone counts as acceptance.
        DialogueCase{"DataFrameNakWithMoreIsAccepted",
                     "|",
                     "abc",
                     [](ScriptedLine& l) { l.Expect(kFrameAbc).Reply(Bytes("15 15"), 3); },
                     {true, 0, "", false},
                     Hex(kFrameAbc)},

        // Blocks of a download.
        DialogueCase{"NextBlock",
                     ">",
                     "",
                     [](ScriptedLine& l) { l.Expect(Bytes("06")).Reply(kFrameAbc, 3); },
                     {true, 0, "abc", false},
                     "06"},
        DialogueCase{"NextBlockEndOfData",
                     ">",
                     "",
                     [](ScriptedLine& l) { l.Reply(Bytes("04"), 3); },
                     {true, 0, "", true},
                     "06"},
        DialogueCase{"EotAfterOtherBytesTimesOut",
                     ">",
                     "",
                     [](ScriptedLine& l) { l.Reply(Bytes("00 04"), 3); },
                     {false, 1, Bytes("00 04"), false},
                     "06"},
        DialogueCase{"RepeatBlock",
                     "&",
                     "",
                     [](ScriptedLine& l) { l.Expect(Bytes("15")).Reply(kFrameAbc, 3); },
                     {true, 0, "abc", false},
                     "15"},
        DialogueCase{"RepeatBlockEndOfData",
                     "&",
                     "",
                     [](ScriptedLine& l) { l.Reply(Bytes("04"), 3); },
                     {true, 0, "", true},
                     "15"},

        // Erase.
        DialogueCase{"ClearAccepted",
                     "D",
                     "",
                     [](ScriptedLine& l) { l.Reply(Bytes("06"), 40); },
                     {true, 0, "", false},
                     ENQ0 + "44 04"},
        DialogueCase{"ClearRefused",
                     "D",
                     "",
                     [](ScriptedLine& l) { l.Reply(Bytes("15"), 40); },
                     {false, 4, "", false},
                     ENQ0 + "44"},
        DialogueCase{
            "ClearTimesOut", "D", "", [](ScriptedLine&) {}, {false, 1, "", false}, ENQ0 + "44"},

        // Signals and letters outside the table.
        DialogueCase{"EndSignal", "<", "", [](ScriptedLine&) {}, {true, 0, "", false}, "04"},
        DialogueCase{
            "AcknowledgeSignal", "~", "", [](ScriptedLine&) {}, {true, 0, "", false}, "06"},
        DialogueCase{"UnknownLetter", "E", "", [](ScriptedLine&) {}, {false, 0, "", false}, ""},
        DialogueCase{
            "LowerCaseIsUnknown", "t", "", [](ScriptedLine&) {}, {false, 0, "", false}, ""},
        DialogueCase{
            "LongLetterIsUnknown", "TT", "", [](ScriptedLine&) {}, {false, 0, "", false}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With address 1 the ENQ is followed by 0x31 instead of 0x30. The answer's data is the twelve
// digits between STX and ETX. The ACK after it is scripted as an expectation, so UnusedSteps
// reaching zero proves it was written.
TEST(ExchangeTest, WorkedExampleByteForByte) {
    ControlOnScript t;
    t.control->SetID(1);
    t.line->Expect(Bytes("05 31 54"))
        .Reply(Bytes("02 39 39 30 38 33 31 31 32 33 34 35 36 03 0C"), 20)
        .Expect(Bytes("06"));
    CommandResult r = t.control->SendCommand("T", "");
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(r.Answer, "990831123456");
    EXPECT_EQ(t.line->UnusedSteps(), 0u);
    // Settings on every call, the port open only during each exchange.
    EXPECT_EQ(t.line->Log(),
              (std::vector<std::string>{"settings 9600,O,7,1", "open", "out 05 31 54", "close",
                                        "settings 9600,O,7,1", "open", "out 06", "close"}));
}

// Each case gives a gap just inside and one just past the time-out, 0.3 ms apart, so the time-out
// is pinned to a narrow window at every speed. The window rises from about 2001 ms at 9600 baud to
// about 2040 ms at 300.
TEST(ExchangeTest, TimeOutIsMeasuredFromTheLastPieceAtEachSpeed) {
    struct Case {
        int16_t baud;
        double within, past;  // a gap just inside and just past the time-out
    } cases[] = {
        {9600, 2001, 2001.3}, {4800, 2002, 2002.3}, {1200, 2010, 2010.3}, {300, 2040, 2040.3}};
    for (const auto& c : cases) {
        for (bool late : {false, true}) {
            ControlOnScript t;
            t.control->SetBaudRate(c.baud);
            // The first piece comes at 100 ms and only the second piece's gap changes between
            // runs. A frame cut at the late gap fails; a whole one succeeds.
            t.line->Reply(Bytes("02 61"), 100).Reply(Bytes("03 60"), late ? c.past : c.within);
            CommandResult r = t.control->SendCommand("M", "");
            EXPECT_EQ(r.Success, !late) << c.baud << (late ? " late" : " in time");
        }
    }
}

// With nothing scripted, the query waits out one time-out and less than 2 ms more: no repeat and
// no second wait.
TEST(ExchangeTest, SilentQueryWaitsOneTimeOut) {
    for (auto [baud, timeout] : {std::pair<int16_t, double>{9600, 2001}, {300, 2040}}) {
        ControlOnScript t;
        t.control->SetBaudRate(baud);
        double start = t.line->NowMs();
        EXPECT_EQ(t.control->SendCommand("M", "").Code, code::TimedOut);
        double waited = t.line->NowMs() - start;
        EXPECT_GT(waited, timeout);
        EXPECT_LT(waited, timeout + 2);
    }
}

// ParityError(1) is scripted once, before the first block. Yet the second block request fails the
// same way although its frame arrives sound, so the flag stays set across block requests.
TEST(ExchangeTest, ParityErrorFailsLaterBlocksUntilAClearingExchange) {
    ControlOnScript t;
    t.line->ParityError(1)
        .Expect(Bytes("06"))
        .Reply(kFrameAbc, 3)
        .Expect(Bytes("06"))
        .Reply(kFrameAbc, 3);
    EXPECT_EQ(t.control->SendCommand(">", "").Code, code::ParityError);
    EXPECT_EQ(t.control->SendCommand(">", "").Code, code::ParityError);
    // A query clears the flags after writing its command.
    t.line->Expect(Bytes("05 30 4D")).Reply(kFrameAbc, 3).Expect(Bytes("06"));
    EXPECT_TRUE(t.control->SendCommand("M", "").Success);
    // Once the query has cleared the flag, the same block request succeeds again.
    t.line->Expect(Bytes("06")).Reply(kFrameAbc, 3);
    EXPECT_TRUE(t.control->SendCommand(">", "").Success);
}

// A pending error code, 4 here, reads 0 after a block request meets EOT, whatever it held before.
TEST(ExchangeTest, EndOfDataResetsErrorCode) {
    ControlOnScript t;
    t.control->SetErrorCode(4);
    t.line->Reply(Bytes("04"), 3);
    EXPECT_TRUE(t.control->SendCommand(">", "").EndOfData);
    EXPECT_EQ(t.control->ErrorCode(), 0);
}

// After a refused erase the port stays open, one open so far. The next query writes on that port,
// closes it, then opens it again for its acknowledge.
TEST(ExchangeTest, FailedEraseLeavesThePortOpenForTheNextExchange) {
    ControlOnScript t;
    t.line->Reply(Bytes("15"), 10);
    EXPECT_EQ(t.control->SendCommand("D", "").Code, code::Refused);
    EXPECT_TRUE(t.line->PortOpen());
    EXPECT_EQ(t.line->Opens(), 1);
    t.line->Expect(Bytes("05 30 4D")).Reply(kFrameAbc, 3);
    EXPECT_TRUE(t.control->SendCommand("M", "").Success);
    EXPECT_EQ(t.line->Opens(), 2);  // reused, closed, then reopened for the acknowledge
    EXPECT_FALSE(t.line->PortOpen());
}

// While the erase waits 1500 ms for its verdict, the host runs its events more than ten times. A
// query waiting just as long lets it run none.
TEST(ExchangeTest, EraseLetsHostEventsRunWhileItWaits) {
    ControlOnScript t;
    t.line->Reply(Bytes("06"), 1500);
    EXPECT_TRUE(t.control->SendCommand("D", "").Success);
    EXPECT_GT(t.host->yields, 10);
    ControlOnScript quiet;  // other exchanges do not yield
    quiet.line->Reply(kFrameAbc, 1500);
    quiet.control->SendCommand("M", "");
    EXPECT_EQ(quiet.host->yields, 0);
}

// The settings text is speed, parity letter, data bits and stop bits: no parity takes eight data
// bits, every parity seven. E is outside the letter table and writes nothing, yet the line still
// receives the settings.
TEST(ExchangeTest, SettingsTextFollowsSpeedAndParity) {
    struct Case {
        int16_t baud;
        ParityType parity;
        const char* settings;
    } cases[] = {{9600, ParityType::None, "9600,N,8,1"},
                 {4800, ParityType::Even, "4800,E,7,1"},
                 {1200, ParityType::Mark, "1200,M,7,1"},
                 {300, ParityType::Odd, "300,O,7,1"}};
    for (const auto& c : cases) {
        ControlOnScript t;
        t.control->SetBaudRate(c.baud);
        t.control->SetParityMode(c.parity);
        t.control->SendCommand("E", "");
        EXPECT_EQ(t.line->Settings(), c.settings);
    }
}

// An unnamed parity, a speed of 100 and an out-of-range parity value each raise KeloError when a
// command is sent. Each is raised before any byte is written.
TEST(ExchangeTest, SettingsTheComponentRefusesReachTheCaller) {
    struct Case {
        int16_t baud;
        ParityType parity;
    } cases[] = {
        {9600, ParityType::Unkown}, {100, ParityType::Odd}, {9600, static_cast<ParityType>(7)}};
    for (const auto& c : cases) {
        ControlOnScript t;
        t.control->SetBaudRate(c.baud);  // stored without a check
        t.control->SetParityMode(c.parity);
        EXPECT_THROW(t.control->SendCommand("M", ""), KeloError);
        EXPECT_EQ(t.line->Written(), "");
    }
}

// The failure to open reaches the caller as a KeloError keeping its number, and nothing is
// written.
TEST(ExchangeTest, PortThatCannotOpenRaisesAndSendsNothing) {
    ControlOnScript t;
    t.line->FailOpenWith(err::PortUnavailable);
    try {
        t.control->SendCommand("M", "");
        FAIL() << "no error";
    } catch (const KeloError& e) {
        EXPECT_EQ(e.Number(), err::PortUnavailable);
    }
    EXPECT_EQ(t.line->Written(), "");
}

}  // namespace
}  // namespace kelo

namespace kelo {
namespace {

// The configuration answer arrives 2500 ms after the query, past the time-out of just over 2001
// ms. The query therefore reports a time-out while that frame is still on its way.
TEST(ExchangeTest, LateAnswerIsNotTakenForTheNextCommand) {
    ControlOnScript t;
    // The configuration comes too late for its query and lands between exchanges...
    t.line->Expect(Bytes("05 30 4D")).Reply(EncodeFrame("353757140:03"), 2500).Expect(Bytes("06"));
    EXPECT_EQ(t.control->SendCommand("M", "").Code, code::TimedOut);
    t.line->WaitForInput(1000);  // the host takes a moment before its next command
    // ...and must not pass for the answer to the clock query.
    t.AnswerQuery('T', "990831123456");
    // T must return its own answer, not the configuration frame that reached the line while the
    // host waited.
    EXPECT_EQ(t.control->SendCommand("T", "").Answer, "990831123456");
}

}  // namespace
}  // namespace kelo

namespace kelo {
namespace {

// A line that keeps talking without ever completing a frame: the wait stops
// collecting past the longest answer and reports a bad frame at once, for a
// query as for a block request.
TEST(ExchangeTest, AnswerLongerThanAnyFrameIsABadFrameAtOnce) {
    // Seventy pieces of 64 KiB, 4,587,520 bytes in all, arrive 1 ms apart, so the idle time-out
    // never ends the wait. The bound on answer length has to end it, within 100 ms of line time,
    // keeping nothing as the answer.
    for (const char* letter : {"M", ">"}) {
        SCOPED_TRACE(letter);
        ControlOnScript t;
        for (int piece = 0; piece < 70; ++piece) t.line->Reply(std::string(64 * 1024, 'x'), 1);
        const double start = t.line->NowMs();
        CommandResult r = t.control->SendCommand(letter, "");
        EXPECT_EQ(r.Code, code::BadFrame);
        EXPECT_LT(t.line->NowMs() - start, 100);
        EXPECT_TRUE(r.Answer.empty());
    }
}

// A long answer coming at line speed, in pieces, is collected whole however
// long it takes: its bytes earn the wait their line time.
TEST(ExchangeTest, LongAnswerAtLineSpeedIsNeverCutShort) {
    // The 48,000 data bytes sit in a frame three bytes longer, sent in 960-byte pieces a second:
    // the rate of 9600 baud at ten bits a character. That is 51 pieces over about 51 s, far past
    // the 2 s time-out, yet the whole answer is taken.
    ControlOnScript t;
    const std::string data(48000, 'r');
    const std::string frame = EncodeFrame(data);
    for (size_t at = 0; at < frame.size(); at += 960) t.line->Reply(frame.substr(at, 960), 1000);
    const double start = t.line->NowMs();
    CommandResult r = t.control->SendCommand(">", "");
    EXPECT_GT(t.line->NowMs() - start, 45000);
    EXPECT_TRUE(r.Success) << r.Code;
    EXPECT_EQ(r.Answer.size(), data.size());
}

// A trickle of one byte a second never lets the idle clock run out; the
// whole wait still ends, as a time-out.
TEST(ExchangeTest, NeverEndingTrickleTimesOutAfterThePauseBudget) {
    // Sixty one-byte pieces, a second apart, keep every gap under the time-out. The wait still
    // ends as a time-out after 30 to 31 s, so an overall bound stops it before half the pieces
    // have come.
    for (const char* letter : {"M", ">"}) {
        SCOPED_TRACE(letter);
        ControlOnScript t;
        for (int piece = 0; piece < 60; ++piece) t.line->Reply("x", 1000);
        const double start = t.line->NowMs();
        CommandResult r = t.control->SendCommand(letter, "");
        const double took = t.line->NowMs() - start;
        EXPECT_EQ(r.Code, code::TimedOut);
        EXPECT_GT(took, 30000);
        EXPECT_LT(took, 31000);
    }
}

}  // namespace
}  // namespace kelo

namespace kelo {
namespace {

// A block request waits for a quiet line only after a wait that timed out (a
// late answer may still come, and the request after it may be answered
// twice): the next two requests wait, and no more. A frame that came whole,
// bad or not, is followed by the next request at once.
TEST(ExchangeTest, QuietWaitOnlyAfterATimeOut) {
    // Quiet is true only for failures that were time-outs, where the answer was silent or cut off.
    // A bad frame that came whole leaves it false.
    const struct {
        const char* name;
        std::string letter, command, reply;  // reply "": none
        bool quiet;
    } cases[] = {
        {"BadBlock", ">", "06", "02 61 03 00", false},
        {"SilentBlock", ">", "06", "", true},
        {"PartBlock", ">", "06", "02 61", true},
        {"BadQuery", "M", "05 30 4D", "02 61 03 00", false},
        {"SilentQuery", "M", "05 30 4D", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlOnScript t;
        t.line->Expect(Bytes(c.command));
        if (!c.reply.empty()) t.line->Reply(Bytes(c.reply), 5);
        // A query acknowledges whatever happened, so its ACK is expected after the failed answer.
        if (c.letter == "M") t.line->Expect(Bytes("06"));
        EXPECT_FALSE(t.control->SendCommand(c.letter, "").Success);

        const struct {
            const char* letter;
            const char* written;
            bool quiet;
        } next[] = {{"&", "15", c.quiet}, {">", "06", c.quiet}, {">", "06", false}};
        for (const auto& n : next) {
            SCOPED_TRACE(n.letter);
            t.line->Expect(Bytes(n.written)).Reply(kFrameAbc, 3);
            const double start = t.line->NowMs();
            EXPECT_TRUE(t.control->SendCommand(n.letter, "").Success);
            const double took = t.line->NowMs() - start;
            // A quiet wait runs past a full time-out, over 2001 ms, before the reply is taken.
            // Without it the reply comes in under 10 ms.
            if (n.quiet)
                EXPECT_GT(took, 2001);
            else
                EXPECT_LT(took, 10);
        }
        EXPECT_TRUE(t.line->Mismatches().empty()) << t.line->Mismatches().front();
    }
}

// A block so late that it is asked for again meanwhile, arriving after the
// quiet wait: it and the answer to the repeat come back to back and pass the
// block check together. They are refused as a bad frame, and the block is
// asked for again once the line has fallen quiet, as after any bad frame
// while a late answer may come. The same bytes when no late answer can be
// on its way are one frame whose data holds them, as an unformatted block
// may; a frame with STX and ETX inside is taken either way.
TEST(ExchangeTest, AfterAFailedWaitTwoFramesBackToBackAreABadFrame) {
    // Twice is two sound abc frames back to back. Marks is one frame whose data holds STX and ETX
    // bytes among others.
    const std::string twice = kFrameAbc + kFrameAbc;
    const std::string marks = EncodeFrame(Bytes("02 03 61 03 02"));
    const struct {
        const char* name;
        bool timedOutBefore;
        std::string reply;
        bool refused;
    } cases[] = {
        {"JoinedAfterATimeOut", true, twice, true},
        {"DamagedAfterATimeOut", true, Bytes("02 61 03 00"), true},
        {"JoinedWithNothingLate", false, twice, false},
        {"MarksInsideAfterATimeOut", true, marks, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlOnScript t;
        // A block request that times out first leaves the control expecting that a late answer may
        // still arrive.
        if (c.timedOutBefore) {
            t.line->Expect(Bytes("06"));
            EXPECT_EQ(t.control->SendCommand(">", "").Code, code::TimedOut);
        }
        t.line->Expect(Bytes("15")).Reply(c.reply, 3);
        CommandResult r = t.control->SendCommand("&", "");
        EXPECT_EQ(r.Success, !c.refused);
        EXPECT_EQ(r.Code, c.refused ? code::BadFrame : code::Ok);
        // When taken, the answer is everything between the first STX and the final ETX and check
        // byte. For two joined frames with nothing late, that is abc, ETX, a check byte, STX and
        // abc.
        EXPECT_EQ(r.Answer, c.refused ? "" : c.reply.substr(1, c.reply.size() - 3));

        t.line->Expect(Bytes("15")).Reply(kFrameAbc, 3);
        const double start = t.line->NowMs();
        r = t.control->SendCommand("&", "");
        EXPECT_EQ(r.Answer, "abc");
        // The second request after a time-out still waits for a quiet line. So the repeat waits
        // exactly when a time-out came before, and the joined bytes with nothing late lead to no
        // wait.
        EXPECT_EQ(t.line->NowMs() - start > 2001, c.timedOutBefore);
        EXPECT_TRUE(t.line->Mismatches().empty()) << t.line->Mismatches().front();
    }
}

}  // namespace
}  // namespace kelo
