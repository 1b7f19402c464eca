/*
 * Tests the alarm table. They cover time checks at Add, delay limits, repeat and capacity rules,
 * the entry format on the wire, and how Refresh rebuilds the table from an answer. Each case
 * builds a fresh TableRig and scripts what the line must see and reply. It then checks what was
 * written, the return value, and the control's error code.
 */
#include "tables/AlarmTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TableRig.h"

namespace kelo {
namespace {

using test::ErrorOf;
using test::TableRig;

TEST(AlarmItemTest, SetTimeChecksOnlyTheEndsAndTheColon) {
    struct Case {
        std::string time;
        int32_t error;
    };
    // Only hours outside 0..23, minutes outside 0..59, or a wrong shape such as "7:30", "1230" or
    // an empty text are refused. Non-digit pieces pass.
    const std::vector<Case> cases = {
        {"08:30", 0},
        {"00:00", 0},
        {"23:59", 0},
        {"ab:cd", 0},   // both pieces count as 0
        {"08:30x", 0},  // its tail "0x" counts as 0
        {"24:00", err::DataFormat},
        {"12:60", err::DataFormat},
        {"-1:30", err::DataFormat},
        {"12:-1", err::DataFormat},
        {"1230", err::DataFormat},
        {"7:30", err::DataFormat},
        {"", err::DataFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        TableRig t;
        auto alarm = t.control->Alarm();
        std::shared_ptr<AlarmItem> item;
        EXPECT_EQ(ErrorOf([&] { item = alarm->Add(c.time); }), c.error);
        // A refused time throws from Add and leaves the table empty.
        if (c.error) {
            EXPECT_EQ(alarm->Count(), 0);
            continue;
        }
        ASSERT_NE(item, nullptr);
        // The given text is stored unchanged as both the time and the key, even "08:30x".
        EXPECT_EQ(item->AlarmTime(), c.time);
        EXPECT_EQ(item->Key(), c.time);
        EXPECT_EQ(alarm->Item(c.time), item);
    }
}

TEST(AlarmItemTest, MalformedTimeCarriesItsDescription) {
    TableRig t;
    try {
        t.control->Alarm()->Add("7:30");
        FAIL() << "7:30 was taken";
    } catch (const KeloError& e) {
        EXPECT_EQ(e.Number(), err::DataFormat);
        EXPECT_EQ(e.Description(), "Error Data Format !");
    }
}

TEST(AlarmItemTest, DelayOutOfRangeBecomesTen) {
    struct Case {
        int16_t given, stored;
    };
    for (Case c :
         std::vector<Case>{{1, 1}, {90, 90}, {3599, 3599}, {3600, 10}, {0, 10}, {-5, 10}}) {
        SCOPED_TRACE(c.given);
        TableRig t;
        auto item = t.control->Alarm()->Add("08:30", c.given);
        EXPECT_EQ(item->Delay(), c.stored);
        // Moving the delay away first proves that SetDelay itself applies the limit, rather than
        // the old value surviving.
        item->SetDelay(1234);
        item->SetDelay(c.given);  // the put applies the same rule later on
        EXPECT_EQ(item->Delay(), c.stored);
    }
    TableRig t;
    EXPECT_EQ(t.control->Alarm()->Add("08:30")->Delay(), 30);
}

TEST(AlarmTableTest, RepeatedTimeGivesNothing) {
    TableRig t;
    auto alarm = t.control->Alarm();
    auto first = alarm->Add("08:30", 60);
    first->SetKey("changed by the host");  // the item's own key does not matter
    // The repeat check uses the alarm time, not the item's key. Add gives nullptr without
    // throwing, and the first item's delay of 60 stays.
    EXPECT_EQ(alarm->Add("08:30", 90), nullptr);
    EXPECT_EQ(alarm->Count(), 1);
    EXPECT_EQ(alarm->Item("08:30")->Delay(), 60);
}

TEST(AlarmTableTest, TwentyEightAlarmsFillTheTableEvenForARepeat) {
    TableRig t;
    auto alarm = t.control->Alarm();
    // The times run from "10:10" to "10:37", filling all 28 slots.
    for (int i = 0; i < 28; ++i) alarm->Add("10:" + std::to_string(10 + i));
    EXPECT_EQ(ErrorOf([&] { alarm->Add("23:00"); }), err::TooManyItems);
    // A full table throws TooManyItems even for a time it already holds, so the capacity check
    // runs before the repeat check.
    EXPECT_EQ(ErrorOf([&] { alarm->Add("10:10"); }), err::TooManyItems);
    EXPECT_EQ(alarm->Count(), 28);
}

// Each case is one alarm committed alone: what the terminal must receive.
TEST(AlarmTableTest, EntriesOnTheWire) {
    struct Case {
        std::string time;
        int16_t delay;
        std::string entry;
    };
    // An entry is the time's first two and last two characters, then the delay as minutes and
    // seconds. For example 90 gives "0130", 3599 gives "5959", 600 gives "1000", and 0 is stored
    // as 10, giving "0010".
    const std::vector<Case> cases = {
        {"08:30", 30, "08300030"},   {"08:30", 90, "08300130"},
        {"08:30", 3599, "08305959"}, {"00:00", 1, "00000001"},
        {"08:30", 0, "08300010"},    {"08:30x", 61, "080x0101"},  // the tail goes out as it is
        {"ab:cd", 600, "abcd1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time + " " + std::to_string(c.delay));
        TableRig t;
        t.control->Alarm()->Add(c.time, c.delay);
        t.Transfer('U', {c.entry});
        EXPECT_TRUE(t.control->Alarm()->Commit());
        t.ExpectWrittenAsScripted();
    }
}

TEST(AlarmTableTest, CommitOfOneAlarmByteForByte) {
    TableRig t;
    t.control->Alarm()->Add("08:30");
    t.line->Expect(test::Bytes("05 30 55"))
        .Reply("\x06")
        .Expect(test::Bytes("02 30 38 33 30 30 30 33 30 03 09"))
        .Reply("\x06")
        .Expect(test::Bytes("04"));
    EXPECT_TRUE(t.control->Alarm()->Commit());
    // Both checks are needed: nothing unexpected was written, and every scripted step was used.
    EXPECT_TRUE(t.line->Mismatches().empty());
    EXPECT_EQ(t.line->UnusedSteps(), 0u);
}

TEST(AlarmTableTest, CommitSendsEveryAlarmInPositionOrderAndClearsErrorCode) {
    TableRig t;
    auto alarm = t.control->Alarm();
    alarm->Add("12:00", 90);
    alarm->Add("08:30");
    alarm->Add("17:45", 3599);
    // The error code is set to 4 first, so the test can see that a successful Commit resets it to
    // 0.
    t.control->SetErrorCode(4);
    // Entries go out in the order they were added, not sorted by time.
    t.Transfer('U', {"12000130", "08300030", "17455959"});
    EXPECT_TRUE(alarm->Commit());
    t.ExpectWrittenAsScripted();
    EXPECT_EQ(t.control->ErrorCode(), 0);
}

TEST(AlarmTableTest, CommitOfAnEmptyTableSendsNothing) {
    TableRig t;
    t.control->SetErrorCode(4);
    // An empty table makes Commit return false without a single byte and keeps the error code.
    EXPECT_FALSE(t.control->Alarm()->Commit());
    EXPECT_TRUE(t.line->Log().empty());
    EXPECT_EQ(t.control->ErrorCode(), 4);
}

TEST(AlarmTableTest, RefusedEntryStopsTheTransferBeforeTheEnd) {
    // The refusal of entry n: the entries before it went out, no EOT follows.
    for (int refused : {1, 2, 3}) {
        SCOPED_TRACE(refused);
        TableRig t;
        auto alarm = t.control->Alarm();
        const std::vector<std::string> entries = {"08300030", "09000030", "10000030"};
        for (const auto& e : entries) alarm->Add(e.substr(0, 2) + ":" + e.substr(2, 2));
        t.Open('U', entries[0], refused == 1 ? ctl::NAK : ctl::ACK);
        // For refused = 3, entry 1 opens the transfer and gets ACK, entry 2 gets ACK, and entry 3
        // gets NAK. With refused = 1, the opening itself gets NAK.
        for (int i = 2; i <= refused; ++i)
            t.Block(entries[i - 1], i == refused ? ctl::NAK : ctl::ACK);
        EXPECT_FALSE(alarm->Commit());
        t.ExpectWrittenAsScripted();
        EXPECT_EQ(t.control->ErrorCode(), code::Refused);
        EXPECT_EQ(alarm->Count(), 3);  // the local copy is kept
    }
}

TEST(AlarmTableTest, SilentTerminalOnTheFirstEntryTimesOut) {
    TableRig t;
    t.control->Alarm()->Add("08:30");
    // With no reply scripted, Commit waits for the go-ahead and times out after writing only the
    // three opening bytes.
    t.line->Expect({ctl::ENQ, '0', 'U'});  // no go-ahead
    EXPECT_FALSE(t.control->Alarm()->Commit());
    EXPECT_EQ(t.control->ErrorCode(), code::TimedOut);
    EXPECT_EQ(t.line->Written(), std::string({ctl::ENQ, '0', 'U'}));
}

TEST(AlarmTableTest, RefreshRebuildsFromWholeSlots) {
    struct Alarm {
        std::string time;
        int16_t delay;
        bool operator==(const Alarm&) const = default;
    };
    struct Case {
        std::string answer;
        std::vector<Alarm> alarms;
    };
    // Each slot is 8 characters plus a separator, and the delay is read as minutes and seconds.
    // For example "6000" is 3600 seconds, which is out of range and becomes 10, while "0100" is
    // 60.
    const std::vector<Case> cases = {
        {"08300030x12000130y", {{"08:30", 30}, {"12:00", 90}}},
        {"08300030x12000130", {{"08:30", 30}}},  // an incomplete last slot is ignored
        {"", {}},
        {"08300030x08300130x", {{"08:30", 30}}},  // a repeated time is skipped
        {"08300000x09006000x10000100x", {{"08:30", 10}, {"09:00", 10}, {"10:00", 60}}},
        {"23595959x", {{"23:59", 3599}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TableRig t;
        auto alarm = t.control->Alarm();
        // This alarm must be gone after the read, so Refresh replaces the table rather than
        // merging into it.
        alarm->Add("06:00");  // the old copy goes
        t.control->SetErrorCode(4);
        t.Query('B', c.answer).Ack();
        EXPECT_TRUE(alarm->Refresh());
        t.ExpectWrittenAsScripted();
        EXPECT_EQ(t.control->ErrorCode(), 0);
        std::vector<Alarm> got;
        for (const auto& item : alarm->NewEnum()) got.push_back({item->AlarmTime(), item->Delay()});
        EXPECT_EQ(got, c.alarms);
    }
}

TEST(AlarmTableTest, ErrorInsideAnAnswerKeepsWhatWasReadAndSkipsTheAcknowledgement) {
    struct Case {
        std::string answer;
        int32_t error;
        int32_t kept;
    };
    std::string full;
    // The answer holds 29 slots, from "10100030x" to "10380030x", one more than fits, so 28 are
    // kept.
    for (int i = 0; i < 29; ++i) full += "10" + std::to_string(10 + i) + "0030x";
    const std::vector<Case> cases = {
        {"08300030x25000130x09000030x", err::DataFormat, 1},
        {"08300030x12600130x", err::DataFormat, 1},
        {full, err::TooManyItems, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TableRig t;
        t.control->SetErrorCode(4);
        t.Query('B', c.answer);  // no extra acknowledgement
        EXPECT_EQ(ErrorOf([&] { t.control->Alarm()->Refresh(); }), c.error);
        t.ExpectWrittenAsScripted();
        EXPECT_EQ(t.control->Alarm()->Count(), c.kept);
        // When the parse throws, the error code keeps its earlier value of 4.
        EXPECT_EQ(t.control->ErrorCode(), 4);
    }
}

TEST(AlarmTableTest, FailedRefreshLeavesTheTableEmpty) {
    TableRig t;
    auto alarm = t.control->Alarm();
    alarm->Add("08:30");
    // SilentQuery scripts the request with no answer. Refresh then times out, and the table is
    // already empty, so it is cleared before the read.
    t.SilentQuery('B');
    EXPECT_FALSE(alarm->Refresh());
    t.ExpectWrittenAsScripted();
    EXPECT_EQ(t.control->ErrorCode(), code::TimedOut);
    EXPECT_EQ(alarm->Count(), 0);
}

}  // namespace
}  // namespace kelo
