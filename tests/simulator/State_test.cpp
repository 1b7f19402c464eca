// The terminal's state file and the generated clockings.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "simulator/Clockings.h"
#include "simulator/StateFile.h"
#include "simulator/Terminal.h"

namespace kelo::sim {
namespace {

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
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    t.SetRawData({every, "plain\r\n"});
    t.SetVersion("V\xE9 2");
    t.Clock().Set(TerminalClock::CivilSeconds(2031, 5, 6, 7, 8, 9), 1000);
    t.Clock().SetWeekday(1, 1000);

    const int64_t wall = TerminalClock::CivilSeconds(2026, 1, 1, 0, 0, 0);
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
    EXPECT_EQ(back.ClockAnswer(50), "310506080809");
    EXPECT_EQ(back.CenturyAnswer(50), "0120");
}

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
    badAlarm.replace(badAlarm.find("06000030"), 8, "25000030");
    Terminal target;
    EXPECT_THROW(LoadStateJson(target, badAlarm, 0, 0), std::runtime_error);
    EXPECT_TRUE(target.Alarms().empty());
}

TEST(StateTest, GeneratedClockingsArePlausibleAndRepeat) {
    const int64_t end = TerminalClock::CivilSeconds(2026, 3, 4, 10, 0, 0);  // a Wednesday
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
        ASSERT_GE(at, previous);
        ASSERT_LT(at, end);
        previous = at;
    }
    EXPECT_GT(cards.size(), 5u);
    EXPECT_TRUE(GenerateClockings(0, 10, end, 3).empty());
}

}  // namespace
}  // namespace kelo::sim
