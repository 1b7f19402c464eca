// What the three tables share: position and key access, removal, enumeration,
// emptying, the link to their control, and being emptied when the control
// moves to another terminal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TableRig.h"
#include "tables/AlarmTable.h"
#include "tables/DepartTable.h"
#include "tables/ShiftTable.h"

namespace kelo {
namespace {

using test::ErrorOf;
using test::TableRig;

// How to put the n-th distinct item (n from 1) into each table, and its key.
struct AlarmKind {
    using Table = AlarmTable;
    // This kind's keys are "10:11", "10:12" and "10:13" for n from 1 to 3.
    static std::shared_ptr<Table> Of(KeloControl& c) { return c.Alarm(); }
    static std::string KeyOf(int n) { return "10:" + std::to_string(10 + n); }
    static auto Add(Table& t, int n) { return t.Add(KeyOf(n)); }
};
struct DepartKind {
    using Table = DepartTable;
    static std::shared_ptr<Table> Of(KeloControl& c) { return c.Depart(); }
    // Code 10 + n gives keys "0011" to "0013".
    static std::string KeyOf(int n) { return "00" + std::to_string(10 + n); }
    static auto Add(Table& t, int n) { return t.Add(static_cast<int16_t>(10 + n)); }
};
struct ShiftKind {
    using Table = ShiftTable;
    static std::shared_ptr<Table> Of(KeloControl& c) { return c.Shift(); }
    static std::string KeyOf(int n) { return "07:" + std::to_string(10 + n); }
    // Each shift is added with lock key 1.
    static auto Add(Table& t, int n) { return t.Add(KeyOf(n), 1); }
};

template <class Kind>
class KeyedTableTest : public ::testing::Test {
  protected:
    // Each test gets a fresh rig and three items, so items[n - 1] is the item at position n.
    KeyedTableTest() : table(Kind::Of(*rig.control)) {
        for (int n = 1; n <= 3; ++n) items.push_back(Kind::Add(*table, n));
    }
    TableRig rig;
    std::shared_ptr<typename Kind::Table> table;
    std::vector<std::shared_ptr<typename Kind::Table::ItemPtr::element_type>> items;
};

using Kinds = ::testing::Types<AlarmKind, DepartKind, ShiftKind>;
TYPED_TEST_SUITE(KeyedTableTest, Kinds);

TYPED_TEST(KeyedTableTest, PositionsAndKeysReachTheSameItems) {
    auto& t = *this->table;
    ASSERT_EQ(t.Count(), 3);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(t.Item(n), this->items[n - 1]);
        EXPECT_EQ(t.Item(TypeParam::KeyOf(n)), this->items[n - 1]);
    }
    // Positions start at 1. Zero, negatives and positions past the count throw InvalidArgument,
    // and so does an unknown key.
    for (int32_t bad : {0, 4, -1})
        EXPECT_EQ(ErrorOf([&] { t.Item(bad); }), err::InvalidArgument) << bad;
    EXPECT_EQ(ErrorOf([&] { t.Item(TypeParam::KeyOf(9)); }), err::InvalidArgument);
}

TYPED_TEST(KeyedTableTest, RemoveMovesTheRestUpAndFreesTheKey) {
    auto& t = *this->table;
    // Removing position 1 moves the former second item up to position 1.
    t.Remove(1);
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.Item(1), this->items[1]);
    t.Remove(TypeParam::KeyOf(3));
    EXPECT_EQ(t.Count(), 1);
    // Only the former second item remains, so position 2 and the removed key are both unknown now.
    EXPECT_EQ(ErrorOf([&] { t.Remove(2); }), err::InvalidArgument);
    EXPECT_EQ(ErrorOf([&] { t.Remove(TypeParam::KeyOf(3)); }), err::InvalidArgument);
    EXPECT_EQ(t.Count(), 1);
    // The removed item is still usable, and its key can be used again.
    EXPECT_EQ(this->items[0]->Key(), TypeParam::KeyOf(1));
    // Adding key 1 again creates a new item at the end, position 2, rather than bringing back the
    // removed one.
    auto again = TypeParam::Add(t, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, this->items[0]);
    EXPECT_EQ(t.Item(2), again);
}

TYPED_TEST(KeyedTableTest, EnumerationFollowsPositionsAndSurvivesEdits) {
    auto& t = *this->table;
    // The walk is taken before Remove(2) and still yields all three items. Reset starts it again
    // at the first item.
    auto walk = t.NewEnum();
    t.Remove(2);
    std::vector<decltype(walk.Next())> seen;
    while (auto item = walk.Next()) seen.push_back(item);
    EXPECT_EQ(seen, this->items);
    walk.Reset();
    EXPECT_EQ(walk.Next(), this->items[0]);
}

TYPED_TEST(KeyedTableTest, ClearEmptiesTheCopyWithoutTheTerminal) {
    auto& t = *this->table;
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    // Clear changes only the local copy and writes nothing to the line.
    EXPECT_TRUE(this->rig.line->Log().empty());
    EXPECT_EQ(ErrorOf([&] { t.Item(TypeParam::KeyOf(1)); }), err::InvalidArgument);
    EXPECT_NE(TypeParam::Add(t, 1), nullptr);  // keys are free again
}

TYPED_TEST(KeyedTableTest, AnUnlinkedTableCannotTalkToTheTerminal) {
    // A table made alone has no owning control. Add works, but Commit and Refresh throw
    // ObjectNotSet.
    typename TypeParam::Table loose;
    TypeParam::Add(loose, 1);
    EXPECT_FALSE(loose.HasOwner());
    EXPECT_EQ(ErrorOf([&] { loose.Commit(); }), err::ObjectNotSet);
    EXPECT_EQ(ErrorOf([&] { loose.Refresh(); }), err::ObjectNotSet);
}

TYPED_TEST(KeyedTableTest, ChangingTheTerminalAtRunTimeEmptiesTheTable) {
    // In user mode, the rig's default, a new terminal ID empties each linked table without sending
    // anything.
    this->rig.control->SetID(5);
    EXPECT_EQ(this->table->Count(), 0);
    EXPECT_TRUE(this->rig.line->Log().empty());
}

TYPED_TEST(KeyedTableTest, ChangingTheTerminalAtDesignTimeKeepsTheTable) {
    // With the host out of user mode, the same SetID leaves the three items in place.
    this->rig.host->userMode = false;
    this->rig.control->SetID(5);
    EXPECT_EQ(this->table->Count(), 3);
}

}  // namespace
}  // namespace kelo
