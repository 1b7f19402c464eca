// The terminal model on its own: bytes in, bytes out.
#include <gtest/gtest.h>

#include <string>

#include "link/Frame.h"
#include "simulator/Terminal.h"
#include "simulator/TerminalData.h"
#include "support/ScriptedLine.h"

namespace kelo::sim {
namespace {

using test::Bytes;
using test::Hex;

std::string Cmd(char address, char letter) {
    return {ctl::ENQ, address, letter};
}
const std::string kAck(1, ctl::ACK), kNak(1, ctl::NAK), kEot(1, ctl::EOT);

TerminalConfig WithId(int id) {
    TerminalConfig c;
    c.ID = id;
    return c;
}

TEST(ModelTest, ClockSetAndReadAsTheWorkedExample) {
    Terminal t(WithId(1));
    // 31 August 1999, 12:34:56, a Tuesday: "S" then "G" as the control sends them.
    EXPECT_EQ(t.Talk(Cmd('1', 'S')), kAck);
    EXPECT_EQ(t.Talk(EncodeFrame("990831123456")), kAck);
    t.Talk(kEot);
    EXPECT_EQ(t.Talk(Cmd('1', 'G')), kAck);
    EXPECT_EQ(t.Talk(EncodeFrame("0319")), kAck);
    t.Talk(kEot);

    EXPECT_EQ(t.Talk(Cmd('1', 'H'), 400), EncodeFrame("0319"));
    t.Talk(kAck, 400);
    EXPECT_EQ(Hex(t.Talk(Cmd('1', 'T'), 900)), "02 39 39 30 38 33 31 31 32 33 34 35 36 03 0C");
    // The clock runs on from the value set.
    EXPECT_EQ(t.ClockAnswer(1000 + 3600 * 1000.0), "990831133457");
}

TEST(ModelTest, ClockRollsOverIntoTheNextCenturyAndWeekday) {
    Terminal t;
    t.Clock().Set(TerminalClock::CivilSeconds(1999, 12, 31, 23, 59, 59), 0);
    EXPECT_EQ(t.CenturyAnswer(0), "0619");  // a Friday
    EXPECT_EQ(t.ClockAnswer(1000), "000101000000");
    EXPECT_EQ(t.CenturyAnswer(1000), "0720");
}

TEST(ModelTest, ClockWritesTheTerminalRefuses) {
    for (const char* bad : {"991331123456", "990230123456", "990831243456", "99083112345",
                            "9908311234567", "99083112345x"}) {
        Terminal t;
        const int64_t before = t.Clock().Seconds(0);
        t.Talk(Cmd('0', 'S'));
        EXPECT_EQ(t.Talk(EncodeFrame(bad)), kNak) << bad;
        EXPECT_EQ(t.Clock().Seconds(0), before) << bad;
    }
    for (const char* bad : {"1319", "0819", "0019", "031"}) {
        Terminal t;
        t.Talk(Cmd('0', 'G'));
        EXPECT_EQ(t.Talk(EncodeFrame(bad)), kNak) << bad;
    }
}

TEST(ModelTest, ConfigurationTextOfTheWorkedExample) {
    TerminalConfig c;
    c.ID = 5;
    c.Parity = ParityType::Odd;
    c.BaudRate = 9600;
    c.MagneticCardType = 1;
    c.MagneticInput = false;
    c.Yearkeep = true;
    c.PWDCheck = 3;
    c.DisplayID = true;
    c.StoreIDinASCII = false;
    c.IDAddress = 20;
    c.IDLength = 10;
    c.DoorOpen = 3;
    EXPECT_EQ(c.Encode(), "353757140:03");
    EXPECT_EQ(TerminalConfig::Decode("353757140:03"), c);

    Terminal t;
    t.Talk(Cmd('0', 'P'));
    EXPECT_EQ(t.Talk(EncodeFrame("353757140:03")), kAck);
    EXPECT_EQ(t.Config(), c);
    // The new number answers at once; the old one no longer does.
    EXPECT_EQ(t.Talk(Cmd('0', 'M')), "");
    EXPECT_EQ(t.Talk(Cmd('5', 'M')), EncodeFrame("353757140:03"));

    TerminalConfig top = c;
    top.ID = 31;
    EXPECT_EQ(top.Encode().substr(0, 2), "4?");
    top.ID = 0;
    EXPECT_EQ(top.Encode().substr(0, 2), "30");
}

TEST(ModelTest, ConfigurationsTheTerminalRefuses) {
    const std::string good = "353757140:03";
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"353757140:0", "eleven characters"},
        {"353757140:033", "thirteen characters"},
        {"6?3757140:03", "terminal number 63"},
        {"354757140:03", "parity 4"},
        {"353157140:03", "speed code 1 (150 baud)"},
        {"353857140:03", "speed code 8 (19200 baud)"},
        {"3537@7140:03", "card settings character @"},
        {"35375/140:03", "ID settings character /"},
        {"353757000:03", "card ID start 0"},
        {"353757250:03", "card ID start 37"},
        {"353737140003", "card ID length 0"},
        {"353717142603", "card ID length 38 for card type 0"},
    };
    for (const auto& c : cases) {
        Terminal t;
        const TerminalConfig before = t.Config();
        EXPECT_FALSE(TerminalConfig::Decode(c.text)) << c.why;
        t.Talk(Cmd('0', 'P'));
        EXPECT_EQ(t.Talk(EncodeFrame(c.text)), kNak) << c.why;
        EXPECT_EQ(t.Config(), before) << c.why;
    }
    EXPECT_TRUE(TerminalConfig::Decode("353717142503"));  // length 37 for card type 0
    EXPECT_TRUE(TerminalConfig::Decode(good));
}

TEST(ModelTest, AlarmEntriesAndAnswer) {
    EXPECT_EQ((Alarm{8, 30, 30}).Encode(), "08300030");
    EXPECT_EQ((Alarm{8, 30, 90}).Encode(), "08300130");
    EXPECT_EQ((Alarm{8, 30, 3599}).Encode(), "08305959");
    EXPECT_EQ(Alarm::Decode("08300130"), (Alarm{8, 30, 90}));
    for (const char* bad : {"24000030", "12600030", "0830003", "ab:cd030", "08306000"})
        EXPECT_FALSE(Alarm::Decode(bad)) << bad;

    Terminal t;
    t.SetAlarms({{8, 30, 30}, {12, 0, 90}});
    EXPECT_EQ(t.Talk(Cmd('0', 'B')), EncodeFrame("08300030,12000130,"));
}

TEST(ModelTest, DepartmentAndShiftAnswers) {
    Terminal t;
    t.SetDepartments(1234, {7, 45});
    EXPECT_EQ(t.DepartmentAnswer(), "1234,0007,0045,");
    t.SetShifts({{8, 0, true, 2, 5}, {17, 30, false, 0, 15}});
    EXPECT_EQ(t.ShiftAnswer(), "08001205,17300015,");
    EXPECT_FALSE(Shift::Decode("0800220x"));
    EXPECT_FALSE(Shift::Decode("0800121005"));  // lock key 12, delay 100
}

TEST(ModelTest, RecordLayoutsFollowTheConfiguration) {
    const Clocking xmas{"123", 1, 2025, 12, 25, 8, 30};
    struct Case {
        int idLength;
        bool ascii, yearkeep;
        Clocking record;
        std::string wire;
    } cases[] = {
        {3, false, false, xmas, "12301<250830,"},    // packed: the width grows to 4
        {3, true, false, xmas, "1231<250830,"},      // as characters: width 3
        {6, false, false, xmas, "0001231<250830,"},  // an even length does not grow
        {3, true, true, {"123", 0, 1999, 3, 7, 17, 5}, "123009903071705,"},
        {3, true, true, xmas, "123112512250830,"},                        // century flag 1 for 20xx
        {2, true, false, {"98765", 9, 2025, 9, 3, 0, 0}, "6599030000,"},  // rightmost digits
    };
    for (const auto& c : cases) {
        TerminalConfig config;
        config.IDLength = c.idLength;
        config.StoreIDinASCII = c.ascii;
        config.Yearkeep = c.yearkeep;
        EXPECT_EQ(FormatRecord(c.record, config), c.wire) << c.wire;
        EXPECT_EQ(FormatRecord(c.record, config).size(),
                  static_cast<size_t>(IDFieldWidth(config) + (c.yearkeep ? 13 : 9)));
    }
}

TEST(ModelTest, RecordCountAnswer) {
    EXPECT_EQ(EncodeCount(421), "01:5");
    EXPECT_EQ(EncodeCount(26), "001:");
    EXPECT_EQ(EncodeCount(kMaxRecords), "7???");
    Terminal t;
    t.AddRecords(std::vector<Clocking>(421));
    EXPECT_EQ(t.Talk(Cmd('0', 'A')), EncodeFrame("01:5"));
}

TEST(ModelTest, DownloadInBlocksWithRepeatAndEnd) {
    Terminal t;
    TerminalConfig c;
    c.IDLength = 4;
    c.Yearkeep = false;
    t.SetConfig(c);
    std::vector<Clocking> records;
    for (int i = 0; i < 5; ++i) records.push_back({"100" + std::to_string(i), 0, 2025, 1, 2, 8, i});
    t.AddRecords(records);
    t.SetBlockSize(2);
    const auto blocks = t.RecordBlocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[2], "100401020804,");

    EXPECT_EQ(t.Talk(Cmd('0', 'I')), EncodeFrame(blocks[0]));
    EXPECT_EQ(t.Talk(kAck), EncodeFrame(blocks[1]));
    EXPECT_EQ(t.Talk(kNak), EncodeFrame(blocks[1]));
    EXPECT_EQ(t.Talk(kAck), EncodeFrame(blocks[2]));
    EXPECT_EQ(t.Talk(kAck), kEot);
    EXPECT_EQ(t.Talk(kNak), kEot);
    // Reading does not erase; "D" does.
    EXPECT_EQ(t.Records().size(), 5u);
    EXPECT_EQ(t.Talk(Cmd('0', 'D')), kAck);
    t.Talk(kEot);
    EXPECT_TRUE(t.Records().empty());
    EXPECT_EQ(t.Talk(Cmd('0', 'I')), Bytes("02 03 01"));  // nothing held: an empty block
    EXPECT_EQ(t.Talk(kAck), kEot);
}

TEST(ModelTest, UnformattedBlocksGroupTheEntries) {
    Terminal t;
    t.SetRawData({"ab", "cd", "ef"});
    t.SetBlockSize(2);
    EXPECT_EQ(t.Talk(Cmd('0', 'L')), EncodeFrame("abcd"));
    EXPECT_EQ(t.Talk(kAck), EncodeFrame("ef"));
    EXPECT_EQ(t.Talk(kAck), kEot);
}

TEST(ModelTest, OnlyItsOwnAddressIsAnswered) {
    Terminal t(WithId(10));
    EXPECT_EQ(t.Address(), ':');
    EXPECT_EQ(t.Talk(Cmd('0', 'M')), "");
    // A download of another terminal: its ACKs are not for this one.
    EXPECT_EQ(t.Talk(Cmd('1', 'I') + kAck + kNak), "");
    EXPECT_EQ(t.Talk(Cmd(':', 'M')), EncodeFrame(t.Config().Encode()));
    EXPECT_EQ(t.Talk(Cmd(':', 'E')), "");  // not a command of this terminal
}

TEST(ModelTest, ANewEnqBreaksOffAnyDialogue) {
    Terminal t;
    t.SetAlarms({{6, 0, 30}});
    // A table transfer broken off before its EOT leaves the table alone.
    t.Talk(Cmd('0', 'U'));
    EXPECT_EQ(t.Talk(EncodeFrame("08300030")), kAck);
    EXPECT_EQ(t.Talk(Cmd('0', 'M')), EncodeFrame(t.Config().Encode()));
    EXPECT_EQ(t.Talk(kEot), "");
    EXPECT_EQ(t.Alarms(), (std::vector<Alarm>{{6, 0, 30}}));
    // A frame cut off by a new command: the command is heard.
    t.Talk(Cmd('0', 'S'));
    EXPECT_EQ(t.Talk(std::string{ctl::STX} + "9908" + Cmd('0', 'Z')), EncodeFrame(t.Version()));
    // A download broken off: an ACK now belongs to no download.
    t.AddRecords({Clocking{}});
    t.Talk(Cmd('0', 'I'));
    EXPECT_EQ(t.Talk(Cmd('0', 'A') + kAck), EncodeFrame("0001"));
    EXPECT_EQ(t.Talk(kAck), "");
}

TEST(ModelTest, TableTransfersApplyAtTheEndAndOnlyWhole) {
    Terminal t;
    t.Talk(Cmd('0', 'V'));
    EXPECT_EQ(t.Talk(EncodeFrame("1234")), kAck);
    EXPECT_EQ(t.Talk(EncodeFrame("0007")), kAck);
    EXPECT_EQ(t.Company(), 0);  // nothing yet
    t.Talk(kEot);
    EXPECT_EQ(t.Company(), 1234);
    EXPECT_EQ(t.Departments(), std::vector<int>{7});

    // A frame with a wrong block check is refused and spoils the transfer.
    t.Talk(Cmd('0', 'K'));
    EXPECT_EQ(t.Talk(EncodeFrame("08001205")), kAck);
    std::string bad = EncodeFrame("17300015");
    bad.back() ^= 0x20;
    EXPECT_EQ(t.Talk(bad), kNak);
    t.Talk(kEot);
    EXPECT_TRUE(t.Shifts().empty());

    // The 29th alarm does not fit.
    t.Talk(Cmd('0', 'U'));
    for (int i = 0; i < 28; ++i) ASSERT_EQ(t.Talk(EncodeFrame(Alarm{8, i, 30}.Encode())), kAck);
    EXPECT_EQ(t.Talk(EncodeFrame("09000030")), kNak);
}

TEST(ModelTest, ResetTakesTheNewLineSettings) {
    Terminal t;
    TerminalConfig c = t.Config();
    c.BaudRate = 2400;
    c.Parity = ParityType::Even;
    t.Talk(Cmd('0', 'P'));
    ASSERT_EQ(t.Talk(EncodeFrame(c.Encode())), kAck);
    t.Talk(kEot);
    EXPECT_EQ(t.Line().ToText(), "9600,O,7,1");  // still the old line until the restart
    Response r;
    for (char b : Cmd('0', 'R')) r = t.Receive(b, 0);
    ASSERT_EQ(r.pieces.size(), 1u);
    EXPECT_EQ(r.pieces[0].bytes, kAck);
    EXPECT_EQ(r.line.ToText(), "9600,O,7,1");  // the reply still goes out the old way
    EXPECT_EQ(t.Line().ToText(), "2400,E,7,1");
    EXPECT_EQ(t.ResetCount(), 1);
}

// Without power the terminal answers nothing and keeps what it holds: an
// erase sent in the dark erases nothing, and a card shown makes no clocking.
TEST(ModelTest, ADarkTerminalAnswersNothingAndTakesNothing) {
    Terminal t;
    t.AddRecords({Clocking{}});
    t.SetPowered(false);
    for (char letter : {'A', 'M', 'T', 'Z', 'I', 'D', 'S', 'U', 'R'}) {
        EXPECT_EQ(t.Talk(Cmd('0', letter)), "") << letter;
        EXPECT_EQ(t.Talk(kAck + kEot), "") << letter;
    }
    t.AddRecords({Clocking{}});
    EXPECT_EQ(t.Records().size(), 1u);
    EXPECT_EQ(t.ResetCount(), 0);
    t.SetPowered(true);
    EXPECT_EQ(t.Talk(Cmd('0', 'A')), EncodeFrame("0001"));
}

// Power back is a restart: a dialogue the cut broke off is over, and a
// configuration stored before takes its line settings, as at a reset.
TEST(ModelTest, PowerBackIsARestart) {
    auto cycle = [](Terminal& t) {
        t.SetPowered(false);
        t.SetPowered(true);
    };
    Terminal t;
    t.AddRecords(std::vector<Clocking>(3));
    t.SetBlockSize(1);
    EXPECT_EQ(t.Talk(Cmd('0', 'I')), EncodeFrame(t.RecordBlocks()[0]));
    cycle(t);
    EXPECT_EQ(t.Talk(kAck), "");

    const int64_t before = t.Clock().Seconds(0);
    EXPECT_EQ(t.Talk(Cmd('0', 'S')), kAck);
    cycle(t);
    EXPECT_EQ(t.Talk(EncodeFrame("990831123456")), "");
    EXPECT_EQ(t.Clock().Seconds(0), before);

    TerminalConfig c = t.Config();
    c.BaudRate = 2400;
    t.Talk(Cmd('0', 'P'));
    ASSERT_EQ(t.Talk(EncodeFrame(c.Encode())), kAck);
    t.Talk(kEot);
    EXPECT_EQ(t.Line().baud, 9600);
    cycle(t);
    EXPECT_EQ(t.Line().baud, 2400);
}

TEST(ModelTest, KeyTest) {
    Terminal t;
    t.Talk(Cmd('0', 'F'));
    EXPECT_EQ(t.Talk(Bytes("02 33 03 32")), kAck);
    EXPECT_EQ(t.LastKey(), 3);
    t.Talk(kEot + Cmd('0', 'F'));
    EXPECT_EQ(t.Talk(EncodeFrame("8")), kNak);
    EXPECT_EQ(t.LastKey(), 3);
}

}  // namespace
}  // namespace kelo::sim
