/*
 * Tests the shift table. Add checks no values, only capacity 20 and unique non-empty times. Commit
 * sends one entry per shift and resets the error code. Refresh rebuilds the table from the answer,
 * keeps the raw text in OrgData, and leaves the error code alone.
 */
#include "tables/ShiftTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TableRig.h"

namespace kelo {
namespace {

using test::ErrorOf;
using test::TableRig;

TEST(ShiftItemTest, AddTakesDefaultsAndChecksNothing) {
    TableRig t;
    auto shift = t.control->Shift();
    // When not given, the auto-lock flag is true and the delay is 5.
    auto item = shift->Add("08:00", 2);
    EXPECT_EQ(item->ShiftTime(), "08:00");
    EXPECT_EQ(item->Key(), "08:00");
    EXPECT_TRUE(item->AutoLock());
    EXPECT_EQ(item->LockKey(), 2);
    EXPECT_EQ(item->Delay(), 5);

    // Any time text and any lock key or delay are kept as given, and the setters do not limit them
    // either.
    auto odd = shift->Add("not a time", -3, false, 500);
    EXPECT_EQ(odd->ShiftTime(), "not a time");
    EXPECT_EQ(odd->LockKey(), -3);
    EXPECT_FALSE(odd->AutoLock());
    EXPECT_EQ(odd->Delay(), 500);
    odd->SetDelay(-32768);
    odd->SetLockKey(32767);
    EXPECT_EQ(odd->Delay(), -32768);
    EXPECT_EQ(odd->LockKey(), 32767);
}

TEST(ShiftTableTest, TwentyEntriesAndUniqueTimes) {
    TableRig t;
    auto shift = t.control->Shift();
    for (int i = 0; i < 20; ++i) shift->Add("07:" + std::to_string(10 + i), 1);
    // The 21st shift throws TooManyItems.
    EXPECT_EQ(ErrorOf([&] { shift->Add("23:00", 1); }), err::TooManyItems);
    EXPECT_EQ(shift->Count(), 20);

    TableRig u;
    u.control->Shift()->Add("08:00", 1);
    // A repeated time throws DuplicateKey, where the alarm and department tables give nullptr.
    EXPECT_EQ(ErrorOf([&] { u.control->Shift()->Add("08:00", 2); }), err::DuplicateKey);
    EXPECT_EQ(u.control->Shift()->Count(), 1);
}

TEST(ShiftTableTest, EmptyShiftTimeIsAddedWithoutAKey) {
    TableRig t;
    auto shift = t.control->Shift();
    // An empty time gets no key, so two can coexist, and they are reachable only by position.
    auto first = shift->Add("", 1);
    auto second = shift->Add("", 2);  // no key, so no clash
    EXPECT_EQ(shift->Count(), 2);
    EXPECT_EQ(shift->Item(1), first);
    EXPECT_EQ(shift->Item(2), second);
    EXPECT_EQ(ErrorOf([&] { shift->Item(""); }), err::InvalidArgument);
}

TEST(ShiftTableTest, EntriesOnTheWire) {
    struct Case {
        std::string time;
        int16_t lockKey;
        bool autoLock;
        int16_t delay;
        std::string entry;
    };
    // An entry is the time's first two and last two characters, then '1' or '0' for auto-lock, the
    // lock key, and the delay padded to two digits. For example "08:00", 2, true, 5 gives "0800"
    // "1" "2" "05". Lock key 12 and delay 100 widen the entry to 10 characters.
    const std::vector<Case> cases = {
        {"08:00", 2, true, 5, "08001205"},
        {"17:30", 0, false, 15, "17300015"},
        {"08:00", 12, true, 100, "0800112100"},  // too wide for the slots: sent unchanged
        {"08:00", -1, false, -5, "08000-1-5"},
        {"8:5", 9, true, 99, "8::51999"},  // first two and last two characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        TableRig t;
        t.control->Shift()->Add(c.time, c.lockKey, c.autoLock, c.delay);
        t.Transfer('K', {c.entry});
        EXPECT_TRUE(t.control->Shift()->Commit());
        t.ExpectWrittenAsScripted();
    }
}

TEST(ShiftTableTest, CommitSendsEveryEntryAndRefusalStopsBeforeTheEnd) {
    TableRig t;
    auto shift = t.control->Shift();
    shift->Add("08:00", 2);
    shift->Add("17:30", 0, false, 15);
    shift->Add("22:00", 3, true, 0);
    t.control->SetErrorCode(4);
    // Entries go out in position order, and success turns the error code of 4 into 0.
    t.Transfer('K', {"08001205", "17300015", "22001300"});
    EXPECT_TRUE(shift->Commit());
    t.ExpectWrittenAsScripted();
    EXPECT_EQ(t.control->ErrorCode(), 0);

    TableRig u;
    auto refused = u.control->Shift();
    refused->Add("08:00", 2);
    refused->Add("17:30", 0, false, 15);
    refused->Add("22:00", 3, true, 0);
    // The third entry gets NAK, so no EOT follows, and the Refused code is set.
    u.Open('K', "08001205").Block("17300015").Block("22001300", ctl::NAK);
    EXPECT_FALSE(refused->Commit());
    u.ExpectWrittenAsScripted();
    EXPECT_EQ(u.control->ErrorCode(), code::Refused);
}

TEST(ShiftTableTest, CommitOfAnEmptyTableSendsNothing) {
    TableRig t;
    t.control->SetErrorCode(4);
    // An empty table sends nothing and returns false, keeping the error code.
    EXPECT_FALSE(t.control->Shift()->Commit());
    EXPECT_TRUE(t.line->Log().empty());
    EXPECT_EQ(t.control->ErrorCode(), 4);
}

TEST(ShiftTableTest, RefreshRebuildsKeepsTheAnswerAndLeavesErrorCodeAlone) {
    struct Entry {
        std::string time;
        bool autoLock;
        int16_t lockKey, delay;
        bool operator==(const Entry&) const = default;
    };
    struct Case {
        std::string answer;
        std::vector<Entry> entries;
    };
    // A slot is two time characters, two more joined by ':', a flag, a one-character lock key, a
    // two-character delay, and a separator. For example "17302915" gives flag '2', read as false,
    // lock key 9 and delay 15. In "ab:c1x-5x" the lock key 'x' reads as 0 and the delay "-5" as
    // -5.
    const std::vector<Case> cases = {
        {"08001205x", {{"08:00", true, 2, 5}}},
        {"08000205x17302915y", {{"08:00", false, 2, 5}, {"17:30", false, 9, 15}}},
        {"08001205x1730", {{"08:00", true, 2, 5}}},  // an incomplete slot is ignored
        {"ab:c1x-5x", {{"ab::c", true, 0, -5}}},     // nothing is checked
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TableRig t;
        auto shift = t.control->Shift();
        shift->Add("06:00", 1);  // the old copy goes
        t.control->SetErrorCode(4);
        t.Query('J', c.answer).Ack();
        EXPECT_TRUE(shift->Refresh());
        t.ExpectWrittenAsScripted();
        EXPECT_EQ(t.control->ErrorCode(), 4);
        // OrgData is the whole answer, including an incomplete slot.
        EXPECT_EQ(shift->OrgData(), c.answer);
        std::vector<Entry> got;
        for (const auto& item : shift->NewEnum())
            got.push_back({item->ShiftTime(), item->AutoLock(), item->LockKey(), item->Delay()});
        EXPECT_EQ(got, c.entries);
    }
}

TEST(ShiftTableTest, OrgDataSurvivesClearAndAFailedRead) {
    TableRig t;
    auto shift = t.control->Shift();
    t.Query('J', "08001205x").Ack();
    ASSERT_TRUE(shift->Refresh());
    // Clear empties the items but keeps OrgData.
    shift->Clear();
    EXPECT_EQ(shift->OrgData(), "08001205x");
    t.SilentQuery('J');
    EXPECT_FALSE(shift->Refresh());
    t.ExpectWrittenAsScripted();
    EXPECT_EQ(t.control->ErrorCode(), code::TimedOut);
    // A failed read empties the table and keeps the OrgData of the last successful read.
    EXPECT_EQ(shift->OrgData(), "08001205x");
    EXPECT_EQ(shift->Count(), 0);
}

TEST(ShiftTableTest, ErrorInsideAnAnswerKeepsWhatWasRead) {
    TableRig t;
    // The third slot repeats "08:00" and throws DuplicateKey. The two entries before it stay, and
    // OrgData already holds the new answer.
    const std::string answer = "08001205x17300015x08000000x";
    t.Query('J', answer);  // no extra acknowledgement
    EXPECT_EQ(ErrorOf([&] { t.control->Shift()->Refresh(); }), err::DuplicateKey);
    t.ExpectWrittenAsScripted();
    EXPECT_EQ(t.control->Shift()->Count(), 2);
    EXPECT_EQ(t.control->Shift()->OrgData(), answer);
}

}  // namespace
}  // namespace kelo
