// The terminal's state file and the generated clockings.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "simulator/Clockings.h"
#include "simulator/StateFile.h"
#include "simulator/Terminal.h"

namespace kelo::sim {
namespace {

// Every kept field is set away from its default, so any field lost on the way through JSON shows
// up as a mismatch.
TEST(StateTest, EverythingTheTerminalKeepsRoundTrips) {
    TerminalConfig c;
    c.ID = 12;
    c.BaudRate = 1200;
    c.Parity = ParityType::Mark;
    c.MagneticCardType = 2;
    c.IDLength = 70;
    c.DoorOpen = 200;
    c.PWDCheck = 2;
    Terminal t(c);
    t.SetAlarms({{8, 30, 30}, {23, 59, 3599}});
    t.SetDepartments(1234, {7, 45});
    t.SetShifts({{8, 0, true, 2, 5}});
    t.AddRecords({{"0042", 3, 1999, 12, 31, 23, 59}});
    std::string every;
    // All 256 byte values, NUL and those above 127 included, go into the raw data, so the state
    // file must carry arbitrary bytes unchanged.
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    t.SetRawData({every, "plain\r\n"});
    t.SetVersion("V\xE9 2");
    // The terminal clock reads 2031-05-06 07:08:09 at program time 1000; the weekday is set at
    // that same time.
    t.Clock().Set(TerminalClock::CivilSeconds(2031, 5, 6, 7, 8, 9), 1000);
    t.Clock().SetWeekday(1, 1000);

    const int64_t wall = TerminalClock::CivilSeconds(2026, 1, 1, 0, 0, 0);
    // StateJson takes the terminal, the program time (1000) and the computer's wall clock.
    const std::string json = StateJson(t, 1000, wall);

    Terminal back;
    // Read an hour later on a computer clock an hour on: the terminal's
    // clock has run on with it.
    LoadStateJson(back, json, 50, wall + 3600);
    EXPECT_EQ(back.Config(), c);
    EXPECT_EQ(back.Line().ToText(), "1200,M,7,1");
    EXPECT_EQ(back.Alarms(), t.Alarms());
    EXPECT_EQ(back.Company(), 1234);
    EXPECT_EQ(back.Departments(), t.Departments());
    EXPECT_EQ(back.Shifts(), t.Shifts());
    EXPECT_EQ(back.Records(), t.Records());
    EXPECT_EQ(back.RawData(), t.RawData());
    EXPECT_EQ(back.Version(), t.Version());
    // "310506080809" reads 31-05-06 08:08:09, one hour after the time that was set.
    EXPECT_EQ(back.ClockAnswer(50), "310506080809");
    EXPECT_EQ(back.CenturyAnswer(50), "0120");
}

// Loading is all or nothing: empty text, unclosed JSON, a config of the wrong type and a terminal
// ID of 40 each throw and leave the target's earlier alarms untouched.
TEST(StateTest, ABadStateChangesNothing) {
    Terminal t;
    t.SetAlarms({{6, 0, 30}});
    const std::string good = StateJson(t, 0, 0);
    for (const char* bad :
         {"", "{", "{\"config\": 3}",
          "{\"config\": {\"ID\": 40, \"BaudRate\": 9600, \"Parity\": \"Odd\", "
          "\"Yearkeep\": true, \"MagneticInput\": false, \"MagneticCardType\": 0, "
          "\"IDAddress\": 1, \"IDLength\": 10, \"DoorOpen\": 0, \"DisplayID\": "
          "true, \"StoreIDinASCII\": true, \"PWDCheck\": 0}}"}) {
        Terminal target;
        target.SetAlarms({{7, 0, 30}});
        EXPECT_THROW(LoadStateJson(target, bad, 0, 0), std::runtime_error) << bad;
        EXPECT_EQ(target.Alarms(), (std::vector<Alarm>{{7, 0, 30}}));
    }
    std::string badAlarm = good;
    // The alarm {6, 0, 30} appears in the JSON as "06000030"; changing its hour to 25 must be
    // refused, and none of the alarms may be kept.
    badAlarm.replace(badAlarm.find("06000030"), 8, "25000030");
    Terminal target;
    EXPECT_THROW(LoadStateJson(target, badAlarm, 0, 0), std::runtime_error);
    EXPECT_TRUE(target.Alarms().empty());
}

// A hostile or damaged state file: every field is checked against its range
// before anything is used, with a message that names what is wrong.
TEST(StateTest, OutOfRangeFieldsAreRefusedByName) {
    Terminal t;
    t.AddRecords({{"0042", 3, 2023, 2, 28, 8, 0}});
    // Saved on a computer whose clock agrees with the terminal's: offset 0.
    const std::string good = StateJson(t, 0, t.Clock().Seconds(0));
    // Several of the values would wrap into valid-looking ones if narrowed: 4294976896 is 2^32 +
    // 9600, 4294967296 is 2^32, 4294967299 is 2^32 + 3, and 18446744073709551615 is 2^64 − 1.
    const struct {
        const char* name;
        std::string from, to, message;
    } cases[] = {
        {"HugeClockOffset", "\"clockOffsetSeconds\": 0",
         "\"clockOffsetSeconds\": 9223372036854775807", "clockOffsetSeconds"},
        {"NegativeClockOffset", "\"clockOffsetSeconds\": 0",
         "\"clockOffsetSeconds\": -9223372036854775808", "clockOffsetSeconds"},
        {"SpeedThatWouldWrap", "\"BaudRate\": 9600", "\"BaudRate\": 4294976896", "BaudRate"},
        {"FractionalSpeed", "\"BaudRate\": 9600", "\"BaudRate\": 9600.5", "BaudRate"},
        {"TerminalNumberThatWouldWrap", "\"ID\": 0", "\"ID\": 4294967296", "ID"},
        {"NoSuchDay", "2023-02-28", "2023-02-31", "record"},
        {"KeyThatWouldWrap", "\"key\": 3", "\"key\": 4294967299", "record key"},
        {"WeekdayOffsetThatWouldWrap", "\"weekdayOffset\": 0",
         "\"weekdayOffset\": 18446744073709551615", "weekdayOffset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        const size_t at = bad.find(c.from);
        // A missing field fails loudly here; otherwise the unchanged good file would be loaded and
        // the case would test nothing.
        ASSERT_NE(at, std::string::npos) << good;
        bad.replace(at, c.from.size(), c.to);
        Terminal target;
        try {
            LoadStateJson(target, bad, 0, 0);
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // The refused load must not have added the record that the good file holds.
        EXPECT_TRUE(target.Records().empty());
    }
}

TEST(StateTest, AStateFileMustBeARegularFile) {
    // mkdtemp fills in the XXXXXX of the pattern in place, giving a new folder for each run.
    char pattern[] = "/tmp/kelo-state-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Both a folder and a FIFO must be refused before anything is read from them.
    for (const std::string& path : {folder, fifo}) {
        SCOPED_TRACE(path);
        Terminal target;
        try {
            LoadStateFile(target, path, 0, 0);
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("is not a regular file"), std::string::npos)
                << e.what();
        }
    }
    unlink(fifo.c_str());
    rmdir(folder.c_str());
}

TEST(StateTest, GeneratedClockingsArePlausibleAndRepeat) {
    const int64_t end = TerminalClock::CivilSeconds(2026, 3, 4, 10, 0, 0);  // a Wednesday
    // With the same arguments the result must repeat exactly; changing the last argument from 3 to
    // 4 must change it.
    const auto made = GenerateClockings(500, 10, end, 3);
    ASSERT_EQ(made.size(), 500u);
    EXPECT_EQ(GenerateClockings(500, 10, end, 3), made);
    EXPECT_NE(GenerateClockings(500, 10, end, 4), made);
    std::set<std::string> cards;
    int64_t previous = 0;
    for (const Clocking& c : made) {
        cards.insert(c.Card);
        ASSERT_EQ(c.Card.size(), 10u);
        ASSERT_LE(c.Key, 3);
        ASSERT_GE(c.Hour, 7);
        ASSERT_LE(c.Hour, 18);
        int64_t at = TerminalClock::CivilSeconds(c.Year, c.Month, c.Day, c.Hour, c.Minute, 0);
        // Times must never go backwards and must all fall before `end`.
        ASSERT_GE(at, previous);
        ASSERT_LT(at, end);
        previous = at;
    }
    EXPECT_GT(cards.size(), 5u);
    // A count of zero gives an empty list, not an error.
    EXPECT_TRUE(GenerateClockings(0, 10, end, 3).empty());
}

}  // namespace
}  // namespace kelo::sim
