// The library's own exchanges against the simulated terminal on the
// in-process line: one test per dialogue shape, the faults, the line
// settings and the virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/KeloError.h"
#include "link/Frame.h"
#include "link/KeloControl.h"
#include "link/PropertyBag.h"
#include "records/ColRecord.h"
#include "records/RdItem.h"
#include "simulator/SimulatedLine.h"
#include "simulator/Terminal.h"
#include "support/ControlOnScript.h"
#include "support/ScriptedLine.h"

namespace kelo::sim {
namespace {

using test::Bytes;
using test::Hex;

// Single control bytes, so expected traffic can be spelled out as the exact byte string the line
// carried.
const std::string kAck(1, ctl::ACK), kNak(1, ctl::NAK), kEot(1, ctl::EOT);
// Three bytes: ENQ, the terminal's address character and the command letter; terminal 0 answers to
// '0', and the model tests show terminal 10 answering to ':'.
std::string Cmd(char address, char letter) {
    return {ctl::ENQ, address, letter};
}

// A control on a simulated line with one terminal (number 0, 9600 baud, odd
// parity, as a new control talks).
struct Rig {
    // The terminal stays shared so a test can inspect and change it, while the line's ownership
    // moves into the control; the raw pointer kept in line stays valid only as long as control
    // holds the line.
    explicit Rig(TerminalConfig config = {}) {
        terminal = std::make_shared<Terminal>(config);
        auto owned = std::make_unique<SimulatedLine>(terminal);
        line = owned.get();
        host = std::make_shared<test::RecordingHost>();
        control = KeloControl::Create(host, std::move(owned));
        MemoryPropertyBag bag;
        control->ReadProperties(bag);
    }
    CommandResult Send(const std::string& letter, const std::string& parameter = "") {
        return control->SendCommand(letter, parameter);
    }

    std::shared_ptr<Terminal> terminal;
    SimulatedLine* line;
    std::shared_ptr<test::RecordingHost> host;
    std::shared_ptr<KeloControl> control;
};

// Ten-digit IDs from 1000000000 up, with the other fields cycling so every date stays valid in
// March: for i = 29 the ID is "1000000029", key 1, day 2, 08:29.
std::vector<Clocking> Numbered(int count) {
    std::vector<Clocking> out;
    for (int i = 0; i < count; ++i)
        out.push_back({std::to_string(1000000000 + i), i % 4, 2025, 3, 1 + i % 28, 8, i % 60});
    return out;
}

// --- Dialogue shapes ----------------------------------------------------------------------

TEST(LineTest, QueryAnswerThenAcknowledge) {
    Rig r;
    r.terminal->Clock().Set(TerminalClock::CivilSeconds(1999, 8, 31, 12, 34, 56), 0);
    CommandResult t = r.Send("T");
    EXPECT_TRUE(t.Success);
    // The clock answer is the date and time as yymmddhhmmss.
    EXPECT_EQ(t.Answer, "990831123456");
    EXPECT_EQ(r.line->Sent(), Cmd('0', 'T') + kAck);
    // The frame is 15 bytes: STX, the twelve digits, ETX and a block check byte, as the model
    // test's hex shows.
    EXPECT_EQ(r.line->Received(), EncodeFrame("990831123456"));
    // 3 + 15 + 1 bytes at 1.04 ms and the terminal's turnaround.
    EXPECT_NEAR(r.line->NowMs(), 19 * 10000.0 / 9600 + r.terminal->TurnaroundMs(), 0.01);
    // The port is closed again after each exchange.
    EXPECT_FALSE(r.line->PortOpen());
}

TEST(LineTest, BytesTakeTenBitTimes) {
    SimulatedLine line;
    line.SetSettings("300,N,8,1");
    line.SetPortOpen(true);
    line.Output("abc");
    EXPECT_EQ(line.OutBufferCount(), 3);
    line.WaitForDrain();
    // At 300 baud a byte takes 10 bit times, 33.3 ms, so the three bytes drain in 100 ms of
    // virtual time.
    EXPECT_DOUBLE_EQ(line.NowMs(), 100.0);
    EXPECT_EQ(line.OutBufferCount(), 0);
    // Nothing will come: the wait takes its whole time.
    line.WaitForInput(250);
    // 100 ms of draining plus the whole 250 ms wait.
    EXPECT_DOUBLE_EQ(line.NowMs(), 350.0);
}

TEST(LineTest, ClockWriteAndReadThroughTheControl) {
    Rig r;
    std::string when = "1999/08/31 12:34:56";
    // The control writes the clock with "S" and then the weekday and century with "G": 1999-08-31
    // is a Tuesday, so "0319" is weekday 3 and century 19.
    r.control->SetDevDateTime(when);
    ASSERT_EQ(r.control->ErrorCode(), 0);
    EXPECT_EQ(r.line->Sent(), Cmd('0', 'S') + EncodeFrame("990831123456") + kEot + Cmd('0', 'G') +
                                  EncodeFrame("0319") + kEot);
    // One ACK for each command and one for each frame.
    EXPECT_EQ(r.line->Received(), kAck + kAck + kAck + kAck);
    EXPECT_EQ(r.terminal->CenturyAnswer(r.line->NowMs()), "0319");
    // Both acknowledges after "T" are taken without a word.
    EXPECT_EQ(r.control->DevDateTime(), when);
    // A second read gives the same text.
    EXPECT_EQ(r.control->DevDateTime(), when);
}

TEST(LineTest, WriteAndEnd) {
    Rig r;
    // 29 February 2000 is a valid date because 2000 is a leap year.
    CommandResult s = r.Send("S", "000229235959");
    EXPECT_TRUE(s.Success);
    EXPECT_EQ(r.line->Sent(), Cmd('0', 'S') + EncodeFrame("000229235959") + kEot);
    EXPECT_EQ(r.line->Received(), kAck + kAck);
    EXPECT_EQ(r.terminal->ClockAnswer(r.line->NowMs()), "000229235959");
    // Content the terminal cannot take is refused: code 4, and EOT still goes out.
    r.line->ClearTraffic();
    // Month 13 is what the terminal refuses here.
    CommandResult bad = r.Send("S", "001301000000");
    EXPECT_FALSE(bad.Success);
    EXPECT_EQ(bad.Code, code::Refused);
    EXPECT_EQ(r.line->Received(), kAck + kNak);
    EXPECT_EQ(r.line->Sent().back(), ctl::EOT);
}

TEST(LineTest, TableWriteTakesEffectAtTheEnd) {
    Rig r;
    r.terminal->SetAlarms({{6, 0, 30}});
    // "U" opens the alarm table transfer with its first entry, and "|" sends a further entry in
    // the same transfer without a new command.
    EXPECT_TRUE(r.Send("U", "08300030").Success);
    EXPECT_TRUE(r.Send("|", "12000130").Success);
    // Entries sent so far are held back; the old table stays until the EOT.
    EXPECT_EQ(r.terminal->Alarms(), (std::vector<Alarm>{{6, 0, 30}}));
    EXPECT_TRUE(r.Send("<").Success);
    // Each entry is hour, minute and a length in seconds written as minutes and seconds:
    // "12000130" is 12:00 for 90 s.
    EXPECT_EQ(r.terminal->Alarms(), (std::vector<Alarm>{{8, 30, 30}, {12, 0, 90}}));
    EXPECT_EQ(r.line->Sent(),
              Cmd('0', 'U') + EncodeFrame("08300030") + EncodeFrame("12000130") + kEot);

    CommandResult b = r.Send("B");
    // The table read back lists each entry followed by a comma.
    EXPECT_EQ(b.Answer, "08300030,12000130,");
}

TEST(LineTest, TableWriteBrokenOffByANewCommandChangesNothing) {
    Rig r;
    // "V" starts a department transfer whose first frame would be the company number.
    EXPECT_TRUE(r.Send("V", "1234").Success);
    EXPECT_TRUE(r.Send("M").Success);  // a new dialogue: the transfer is over
    EXPECT_TRUE(r.Send("<").Success);  // an EOT that ends nothing
    EXPECT_EQ(r.terminal->Company(), 0);
    // The company number is still zero, so the broken-off frame never took effect.
    EXPECT_EQ(r.Send("C").Answer, "0000,");
}

TEST(LineTest, DownloadBlockByBlock) {
    TerminalConfig c;
    c.IDLength = 10;
    Rig r(c);
    r.terminal->AddRecords(Numbered(5));
    r.terminal->SetBlockSize(2);
    // Five records at two per block make three blocks.
    const auto blocks = r.terminal->RecordBlocks();

    CommandResult first = r.Send("I");
    ASSERT_TRUE(first.Success);
    EXPECT_EQ(first.Answer, blocks[0]);
    // ">" acknowledges the block just received and so asks for the next one.
    CommandResult second = r.Send(">");
    EXPECT_EQ(second.Answer, blocks[1]);
    // "&" answers with NAK, and the terminal sends the same block again.
    CommandResult again = r.Send("&");
    EXPECT_TRUE(again.Success);
    EXPECT_EQ(again.Answer, blocks[1]);
    EXPECT_EQ(r.Send(">").Answer, blocks[2]);
    // An ACK after the last block gets EOT, which the control reports as end of data rather than a
    // failure.
    CommandResult end = r.Send(">");
    EXPECT_TRUE(end.Success);
    EXPECT_TRUE(end.EndOfData);
    EXPECT_EQ(r.line->Sent(),
              Cmd('0', 'I') + kAck + kNak + kAck + kAck);  // no closing ACK after "I"
}

TEST(LineTest, RecordDownloadThroughTheRecordCollection) {
    TerminalConfig c;
    c.IDLength = 7;
    // With the ID packed, an odd length grows by one digit, so length 7 takes a field of 8.
    c.StoreIDinASCII = false;  // a packed ID field of 8
    Rig r(c);
    r.terminal->AddRecords({{"1234567", 2, 2026, 10, 4, 7, 55}, {"7654321", 1, 1998, 1, 2, 17, 0}});
    auto records = r.control->Record();
    ASSERT_TRUE(records->Read());
    ASSERT_EQ(records->Count(), 2);
    // Items are numbered from 1.
    auto first = records->Item(IndexKey{int32_t{1}});
    EXPECT_EQ(first->ID(), "1234567");
    EXPECT_EQ(first->FunctionKey(), 2);
    EXPECT_EQ(first->RecordDate(), "2026/10/04");
    EXPECT_EQ(first->RecordTime(), "07:55");
    EXPECT_EQ(records->Item(IndexKey{int32_t{2}})->RecordDate(), "1998/01/02");
    ASSERT_TRUE(records->ReadNext());
    EXPECT_TRUE(records->EOD());
    // The traffic shows Read sending "M" before "I".
    EXPECT_EQ(r.line->Sent(), Cmd('0', 'M') + kAck + Cmd('0', 'I') + kAck);
}

TEST(LineTest, ClearErasesTheRecords) {
    Rig r;
    r.terminal->AddRecords(Numbered(3));
    EXPECT_EQ(r.Send("A").Answer, "0003");
    CommandResult d = r.Send("D");
    EXPECT_TRUE(d.Success);
    EXPECT_TRUE(r.terminal->Records().empty());
    // Skipping the four bytes of the "A" command and its acknowledge leaves only the erase: its
    // command and the EOT that ends it.
    EXPECT_EQ(r.line->Sent().substr(4), Cmd('0', 'D') + kEot);
    EXPECT_FALSE(r.line->PortOpen());
}

TEST(LineTest, ResetAndKeyTest) {
    Rig r;
    EXPECT_TRUE(r.control->Reset());
    EXPECT_EQ(r.terminal->ResetCount(), 1);
    int16_t key = 3;
    EXPECT_TRUE(r.control->SetKey(key));
    EXPECT_EQ(r.terminal->LastKey(), 3);
    // The key goes as a one-character frame "3" followed by EOT, after the "R" exchange.
    EXPECT_EQ(Hex(r.line->Sent()), "05 30 52 06 05 30 46 02 33 03 32 04");
}

// A reply the terminal still held back when its power went never comes,
// though the computer asks again.
TEST(LineTest, APowerCutSilencesAReplyNotYetSent) {
    auto terminal = std::make_shared<Terminal>();
    // The reply to the first "M" is held back 1.5 s, so at 100 ms it has not gone out yet.
    terminal->Faults().Add("delay:ms=1500");
    SimulatedLine line(terminal);
    line.SetSettings("9600,O,7,1");
    line.SetPortOpen(true);
    line.Output(Cmd('0', 'M'));
    line.Advance(100);
    terminal->SetPowered(false);
    // Asked again while dark: still nothing.
    line.Output(Cmd('0', 'M'));
    line.Advance(5000);
    EXPECT_EQ(line.Received(), "");
    terminal->SetPowered(true);
    line.Output(Cmd('0', 'M'));
    line.Advance(5000);
    // Once power is back, only the last question is answered, with the configuration frame.
    EXPECT_EQ(line.Input(), EncodeFrame(terminal->Config().Encode()));
}

// --- Addresses and line settings -----------------------------------------------------------

TEST(LineTest, SeveralTerminalsShareTheLine) {
    Rig r;
    TerminalConfig c;
    c.ID = 17;
    c.IDLength = 4;
    auto second = std::make_shared<Terminal>(c);
    // Both terminals hang on one line and each answers only its own number.
    r.line->Attach(second);
    second->AddRecords(Numbered(2));

    // Terminal 0 holds no records; only the second terminal does.
    EXPECT_EQ(r.Send("A").Answer, "0000");
    r.control->SetID(17);
    EXPECT_EQ(r.Send("M").Answer, c.Encode());
    EXPECT_EQ(r.Send("A").Answer, "0002");
    // No terminal has number 9, so nobody answers and the exchange times out.
    r.control->SetID(9);  // nobody
    EXPECT_EQ(r.Send("M").Code, code::TimedOut);
}

TEST(LineTest, WrongSpeedOrParityIsNotHeard) {
    TerminalConfig c;
    c.BaudRate = 4800;
    c.Parity = ParityType::Even;
    Rig r(c);
    r.control->SetBaudRate(4800);
    // At the right speed, none of the three wrong parities gets an answer.
    for (ParityType p : {ParityType::None, ParityType::Mark, ParityType::Odd}) {
        r.control->SetParityMode(p);
        EXPECT_EQ(r.Send("M").Code, code::TimedOut);
    }
    r.control->SetParityMode(ParityType::Even);
    EXPECT_TRUE(r.Send("M").Success);
    // The terminal's line text shows seven data bits.
    EXPECT_EQ(r.terminal->Line().ToText(), "4800,E,7,1");
}

TEST(LineTest, ScanFindsTheTerminalAfterSixTries) {
    TerminalConfig c;
    c.BaudRate = 4800;
    c.Parity = ParityType::Even;
    Rig r(c);
    ASSERT_TRUE(r.control->Scan());
    // The host is told of each setting tried, and the sixth one finds the terminal.
    EXPECT_EQ(r.host->scans.size(), 6u);
    EXPECT_EQ(r.control->BaudRate(), 4800);
    EXPECT_EQ(r.control->ParityMode(), ParityType::Even);
}

TEST(LineTest, AFullScanOfASilentLineCostsNoRealTime) {
    auto host = std::make_shared<test::RecordingHost>();
    auto owned = std::make_unique<SimulatedLine>();  // no terminal on it
    SimulatedLine* silent = owned.get();
    auto control = KeloControl::Create(host, std::move(owned));
    MemoryPropertyBag bag;
    control->ReadProperties(bag);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(control->Scan());
    const auto real = std::chrono::steady_clock::now() - start;
    // With nobody answering, every one of the 24 tries runs to its timeout.
    EXPECT_EQ(host->scans.size(), 24u);
    EXPECT_EQ(control->ErrorCode(), code::TimedOut);
    // Each try costs a little over 2 s of virtual time, so the line's clock passes 48 s while the
    // real run stays under half a second.
    EXPECT_GT(silent->NowMs(), 24 * 2001.0);
    EXPECT_LT(silent->NowMs(), 24 * 2045.0 + 1000);
    EXPECT_LT(std::chrono::duration<double>(real).count(), 0.5);
}

TEST(LineTest, NewConfigurationAnswersAtOnceAndTakesItsLineAtTheReset) {
    Rig r;
    TerminalConfig c = r.terminal->Config();
    c.ID = 3;
    c.BaudRate = 2400;
    c.Parity = ParityType::Mark;
    // The new configuration is sent at the old line settings and stored at once.
    ASSERT_TRUE(r.Send("P", c.Encode()).Success);
    r.control->SetID(3);
    // Number 3 answers right away, but the old speed and parity stay until the reset.
    EXPECT_TRUE(r.control->Reset());  // at the old settings, to the new number
    EXPECT_EQ(r.terminal->ResetCount(), 1);
    // After the reset the terminal talks at 2400 baud with mark parity, so the old settings reach
    // nobody.
    EXPECT_EQ(r.Send("M").Code, code::TimedOut);
    r.control->SetBaudRate(2400);
    r.control->SetParityMode(ParityType::Mark);
    CommandResult m = r.Send("M");
    ASSERT_TRUE(m.Success);
    EXPECT_EQ(m.Answer, c.Encode());
}

TEST(LineTest, SettingsAndPortAsTheInterfaceSays) {
    SimulatedLine line;
    line.SetSettings("4800,E,7,1");
    EXPECT_EQ(line.Settings(), "4800,E,7,1");
    // In turn: too few fields, an unsupported speed, an unknown parity letter and empty text.
    for (const char* bad : {"9600", "9601,N,8,1", "9600,X,8,1", ""}) {
        try {
            line.SetSettings(bad);
            ADD_FAILURE() << bad;
        } catch (const KeloError& e) {
            EXPECT_EQ(e.Number(), err::InvalidPropertyValue) << bad;
        }
    }
    // A refused setting leaves the previous one in place.
    EXPECT_EQ(line.Settings(), "4800,E,7,1");
    EXPECT_THROW(line.Output("x"), KeloError);  // closed
    line.SetPortOpen(true);
    EXPECT_THROW(line.SetPortOpen(true), KeloError);
    line.SetPortOpen(false);
    // Closing a closed port passes quietly, but opening an open one throws.
    line.SetPortOpen(false);
    EXPECT_THROW(line.SetCommPort(0), KeloError);
    line.SetCommPort(2);
    EXPECT_EQ(line.CommPort(), 2);
}

// --- Faults ----------------------------------------------------------------------------------

struct FaultCase {
    const char* rule;
    const char* letter;
    const char* parameter;
    // The library's result code expected from the exchange.
    int32_t code;  // 0: the exchange succeeds
};

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, GivesTheLibrarysResultCode) {
    const FaultCase& f = GetParam();
    Rig r;
    // The rule applies only to this exchange's terminal, then is cleared.
    r.terminal->Faults().Add(f.rule);
    CommandResult result = r.Send(f.letter, f.parameter);
    EXPECT_EQ(result.Code, f.code) << f.rule;
    EXPECT_EQ(result.Success, f.code == 0) << f.rule;
    // The next exchange is clean again.
    r.terminal->Faults().Clear();
    // Clearing the rules leaves nothing behind that would spoil the next exchange.
    EXPECT_TRUE(r.Send("M").Success) << f.rule;
}

// The delay cases put the reply timeout between 1.9 and 2.1 s. A refuse rule with a letter hits
// only that command, and a plain refuse does not hit "D". With at=2 the fault falls on the second
// reply, so for "S" it is the acknowledge to the frame.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         testing::Values(FaultCase{"bcc", "M", "", code::BadFrame},
                                         FaultCase{"stray:bytes=FF00", "M", "", code::BadFrame},
                                         FaultCase{"drop", "M", "", code::TimedOut},
                                         FaultCase{"delay:ms=2100", "M", "", code::TimedOut},
                                         FaultCase{"delay:ms=1900", "M", "", 0},
                                         FaultCase{"split:ms=1900,pieces=4", "M", "", 0},
                                         FaultCase{"split:ms=2100", "M", "", code::TimedOut},
                                         FaultCase{"parity", "M", "", code::ParityError},
                                         FaultCase{"refuse", "S", "990101000000", code::Refused},
                                         FaultCase{"drop:at=2", "S", "990101000000",
                                                   code::TimedOut},
                                         FaultCase{"refuse:letter=U", "S", "990101000000", 0},
                                         FaultCase{"refuse:letter=D", "D", "", code::Refused},
                                         FaultCase{"refuse", "D", "", 0},
                                         FaultCase{"parity:at=2", "F", "1", code::ParityError}));

TEST(LineTest, ASplitReplyTrickles) {
    Rig r;
    r.terminal->Faults().Add("split:ms=2100,pieces=2");
    CommandResult m = r.Send("M");
    EXPECT_EQ(m.Code, code::TimedOut);
    // The first of two pieces, 7 bytes of the 15-byte frame, arrives in time and comes back as the
    // answer, though the exchange timed out.
    EXPECT_EQ(m.Answer, EncodeFrame(r.terminal->Config().Encode()).substr(0, 7));
}

TEST(LineTest, AFaultyBlockIsFetchedAgain) {
    Rig r;
    r.terminal->AddRecords(Numbered(6));
    r.terminal->SetBlockSize(2);
    // The second fetch gets no reply and the third gets a bad block check; a further "&" is clean.
    r.terminal->Faults().Add("drop:at=2");
    r.terminal->Faults().Add("bcc:at=3");
    const auto blocks = r.terminal->RecordBlocks();
    EXPECT_EQ(r.Send("I").Answer, blocks[0]);
    EXPECT_EQ(r.Send(">").Code, code::TimedOut);
    CommandResult bad = r.Send("&");
    EXPECT_EQ(bad.Code, code::BadFrame);
    EXPECT_EQ(r.Send("&").Answer, blocks[1]);
    EXPECT_EQ(r.Send(">").Answer, blocks[2]);
    EXPECT_TRUE(r.Send(">").EndOfData);
}

TEST(LineTest, RandomFaultsRepeatWithTheirSeed) {
    auto run = [](uint64_t seed) {
        Rig r;
        r.terminal->Faults().Reseed(seed);
        r.terminal->Faults().Add("drop:p=0.3");
        std::string codes;
        // Each result code becomes one character; the test counts '1' as a timed-out exchange.
        for (int i = 0; i < 40; ++i) codes += static_cast<char>('0' + r.Send("Z").Code);
        return codes;
    };
    const std::string a = run(7);
    EXPECT_EQ(run(7), a);
    EXPECT_NE(run(8), a);
    // With p = 0.3 about 12 of the 40 exchanges drop, and the bounds leave room for the seed.
    const auto drops = std::count(a.begin(), a.end(), '1');
    EXPECT_GT(drops, 3);
    EXPECT_LT(drops, 25);
}

TEST(LineTest, FaultRulesThatDoNotParse) {
    for (const char* bad :
         {"", "bounce", "drop:p=2", "drop:at=0", "split:pieces=1", "stray:bytes=F", "delay:ms=-1",
          "drop:p", "drop:letter=AB", "drop:colour=red"})
        EXPECT_THROW(FaultRule::Parse(bad), std::invalid_argument) << bad;
    // A rule is a kind, a colon and comma-separated key=value options; several positions for "at"
    // are joined with '+'.
    FaultRule r = FaultRule::Parse("split:at=1+3,ms=2500,pieces=3,letter=I");
    EXPECT_EQ(r.kind, FaultKind::Split);
    EXPECT_EQ(r.at, (std::vector<int>{1, 3}));
    EXPECT_EQ(r.letter, 'I');
    EXPECT_EQ(r.pieces, 3);
    EXPECT_EQ(r.ms, 2500);
}

}  // namespace
}  // namespace kelo::sim
