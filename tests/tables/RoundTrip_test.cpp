// Each table written to a simulated terminal and read back from it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/KeloError.h"
#include "link/CommandResult.h"
#include "link/Frame.h"
#include "link/KeloControl.h"
#include "link/PropertyBag.h"
#include "simulator/SimulatedLine.h"
#include "simulator/Terminal.h"
#include "tables/AlarmTable.h"
#include "tables/DepartTable.h"
#include "tables/ShiftTable.h"

namespace kelo {
namespace {

// Connects a control to a simulated terminal through a SimulatedLine. The control owns the line,
// and the rig keeps a plain pointer to it for inspection.
struct SimRig {
    SimRig() {
        terminal = std::make_shared<sim::Terminal>();
        auto owned = std::make_unique<sim::SimulatedLine>(terminal);
        line = owned.get();
        control = KeloControl::Create(nullptr, std::move(owned));
        MemoryPropertyBag bag;  // 9600 baud, odd parity, terminal 0: as the terminal runs
        control->ReadProperties(bag);
    }
    // Shows whether the last byte sent was EOT. A refused transfer must stop before it.
    bool SentEndAtLast() const {
        const std::string sent = line->Sent();
        return !sent.empty() && sent.back() == ctl::EOT;
    }

    std::shared_ptr<sim::Terminal> terminal;
    sim::SimulatedLine* line;
    std::shared_ptr<KeloControl> control;
};

struct AlarmValue {
    std::string time;
    int16_t delay;
    bool operator==(const AlarmValue&) const = default;
};

// Gathers time and delay in position order, so a table can be compared before and after a round
// trip.
std::vector<AlarmValue> AlarmsOf(const AlarmTable& table) {
    std::vector<AlarmValue> out;
    for (const auto& item : table.NewEnum()) out.push_back({item->AlarmTime(), item->Delay()});
    return out;
}

TEST(TableRoundTripTest, AlarmsCommittedAreReadBack) {
    SimRig r;
    auto alarm = r.control->Alarm();
    const std::vector<AlarmValue> alarms = {
        {"08:30", 30}, {"12:00", 90}, {"17:45", 3599}, {"00:00", 1}, {"23:59", 10}};
    for (const auto& a : alarms) alarm->Add(a.time, a.delay);
    r.control->SetErrorCode(4);
    ASSERT_TRUE(alarm->Commit());
    EXPECT_EQ(r.control->ErrorCode(), 0);
    ASSERT_EQ(r.terminal->Alarms().size(), alarms.size());
    // The terminal stores the third alarm as hour 17, minute 45 and 3599 seconds.
    EXPECT_EQ(r.terminal->Alarms()[2], (sim::Alarm{17, 45, 3599}));

    // Clearing the local copy first means Refresh can only have taken these values from the
    // terminal.
    alarm->Clear();
    ASSERT_TRUE(alarm->Refresh());
    EXPECT_EQ(AlarmsOf(*alarm), alarms);
}

TEST(TableRoundTripTest, FullAlarmTableRoundTrips) {
    SimRig r;
    auto alarm = r.control->Alarm();
    // The times run from "06:10" upward, and the delays are 1, 61, 121 and so on up to 60·27+1 =
    // 1621. All lie within 1..3599, so none is replaced by 10.
    for (int i = 0; i < AlarmTable::kCapacity; ++i)
        alarm->Add("06:" + std::to_string(10 + i), static_cast<int16_t>(60 * i + 1));
    const auto before = AlarmsOf(*alarm);
    ASSERT_TRUE(alarm->Commit());
    ASSERT_TRUE(alarm->Refresh());
    EXPECT_EQ(AlarmsOf(*alarm), before);
}

TEST(TableRoundTripTest, DepartmentCodesCommittedAreReadBack) {
    SimRig r;
    auto depart = r.control->Depart();
    depart->Add(7);
    depart->Add(1234, true);
    depart->Add(45);
    ASSERT_TRUE(depart->Commit());
    EXPECT_EQ(r.terminal->Company(), 1234);
    // The terminal keeps the company code apart, and the departments keep their position order.
    EXPECT_EQ(r.terminal->Departments(), (std::vector<int>{7, 45}));

    depart->Clear();
    ASSERT_TRUE(depart->Refresh());
    // After reading back, the company code comes first and the departments follow, three items in
    // all.
    ASSERT_EQ(depart->Count(), 3);
    EXPECT_TRUE(depart->Item("1234")->Company());
    EXPECT_EQ(depart->Item(2)->Code(), 7);
    EXPECT_EQ(depart->Item(3)->Code(), 45);
    EXPECT_FALSE(depart->Item(3)->Company());
}

TEST(TableRoundTripTest, FullDepartmentTableAndAnEmptyOneRoundTrip) {
    SimRig r;
    auto depart = r.control->Depart();
    depart->Add(9999, true);
    // The codes are 0, 600, …, 9000, sixteen values within 0..9999, so with the company code there
    // are 17 items, and the last is 15·600 = 9000.
    for (int16_t code = 0; code < 16; ++code) depart->Add(static_cast<int16_t>(code * 600));
    ASSERT_TRUE(depart->Commit());
    ASSERT_TRUE(depart->Refresh());
    ASSERT_EQ(depart->Count(), 17);
    EXPECT_EQ(depart->Item(1)->Code(), 9999);
    EXPECT_EQ(depart->Item(17)->Code(), 9000);

    // An empty table clears the terminal's codes; reading gives company 0.
    depart->Clear();
    // An empty table still sends the "0000" block, which the terminal stores as company 0 with no
    // departments.
    ASSERT_TRUE(depart->Commit());
    EXPECT_EQ(r.terminal->Company(), 0);
    EXPECT_TRUE(r.terminal->Departments().empty());
    ASSERT_TRUE(depart->Refresh());
    ASSERT_EQ(depart->Count(), 1);
    EXPECT_EQ(depart->Item("0000")->Company(), true);
}

TEST(TableRoundTripTest, ShiftsCommittedAreReadBack) {
    SimRig r;
    auto shift = r.control->Shift();
    shift->Add("08:00", 2);
    shift->Add("17:30", 0, false, 15);
    shift->Add("22:15", 9, true, 99);
    r.control->SetErrorCode(4);
    ASSERT_TRUE(shift->Commit());
    EXPECT_EQ(r.control->ErrorCode(), 0);
    // The terminal's second shift holds exactly the values of the second Add.
    EXPECT_EQ(r.terminal->Shifts().at(1), (sim::Shift{17, 30, false, 0, 15}));

    shift->Clear();
    r.control->SetErrorCode(4);
    ASSERT_TRUE(shift->Refresh());
    // Unlike alarms and departments, a successful shift read does not reset the error code.
    EXPECT_EQ(r.control->ErrorCode(), 4);  // a read of the shifts leaves it alone
    // OrgData holds the raw answer text exactly as the terminal gave it.
    EXPECT_EQ(shift->OrgData(), r.terminal->ShiftAnswer());
    ASSERT_EQ(shift->Count(), 3);
    auto late = shift->Item("22:15");
    EXPECT_TRUE(late->AutoLock());
    EXPECT_EQ(late->LockKey(), 9);
    EXPECT_EQ(late->Delay(), 99);
    EXPECT_FALSE(shift->Item("17:30")->AutoLock());
}

// The terminal refuses the third entry: the transfer stops before EOT, the
// refusal code stays, and the terminal keeps the table it had.
TEST(TableRoundTripTest, RefusedThirdEntryLeavesTheTerminalsTable) {
    {
        SimRig r;
        // The terminal starts with one alarm, which must survive the refused transfer.
        r.terminal->SetAlarms({{6, 0, 30}});
        auto alarm = r.control->Alarm();
        alarm->Add("08:30");
        alarm->Add("09:30");
        // "10:3x" passes the local check at Add but is refused by the terminal.
        alarm->Add("10:3x");  // passes the item's check, not the terminal's
        EXPECT_FALSE(alarm->Commit());
        EXPECT_EQ(r.control->ErrorCode(), code::Refused);
        EXPECT_FALSE(r.SentEndAtLast());
        EXPECT_EQ(r.terminal->Alarms(), (std::vector<sim::Alarm>{{6, 0, 30}}));
    }
    {
        SimRig r;
        auto shift = r.control->Shift();
        shift->Add("08:00", 1);
        shift->Add("09:00", 1);
        // Lock key 12 makes the entry wider than a slot, so the terminal refuses it and keeps its
        // empty shift table.
        shift->Add("10:00", 12);  // a lock key the terminal's slot cannot hold
        EXPECT_FALSE(shift->Commit());
        EXPECT_EQ(r.control->ErrorCode(), code::Refused);
        EXPECT_FALSE(r.SentEndAtLast());
        EXPECT_TRUE(r.terminal->Shifts().empty());
    }
}

}  // namespace
}  // namespace kelo
