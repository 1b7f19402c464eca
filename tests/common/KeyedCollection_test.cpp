/*
 * Tests KeyedCollection, which holds shared pointers that can be reached by 1-based position or by
 * an optional text key. The fixture adds three items, the middle one without a key and the last
 * one keyed "12", so that the tests can show that a text of digits is looked up as a key. Bad
 * positions, unknown keys and duplicate keys raise err::InvalidArgument or err::DuplicateKey
 * through ErrorOf and leave the count unchanged.
 */
#include "common/KeyedCollection.h"

#include <gtest/gtest.h>

#include "ErrorChecks.h"

namespace kelo {
namespace {

using test::ErrorOf;

struct Thing {
    int n;
};

class KeyedCollectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        things.Add(std::make_shared<Thing>(Thing{1}), "a");
        things.Add(std::make_shared<Thing>(Thing{2}));  // no key: by position only
        things.Add(std::make_shared<Thing>(Thing{3}), "12");
    }
    // This goes through Item, so a bad position or key throws before any number is read.
    int Number(const IndexKey& k) { return things.Item(k)->n; }

    KeyedCollection<Thing> things;
};

TEST_F(KeyedCollectionTest, ItemsByPositionAndByKey) {
    EXPECT_EQ(things.Count(), 3);
    EXPECT_EQ(Number(1), 1);
    EXPECT_EQ(Number(2), 2);
    EXPECT_EQ(Number(std::string("a")), 1);
    // A text of digits is a key, not a position.
    EXPECT_EQ(Number(std::string("12")), 3);
    // Item 2 exists, but "2" is a text and no item has that key.
    EXPECT_EQ(ErrorOf([&] { things.Item(std::string("2")); }), err::InvalidArgument);
}

TEST_F(KeyedCollectionTest, BadPositionsAndKeysFailAndChangeNothing) {
    // Positions 0, 4 and -1 fall outside 1..3. Keys match by case, so "A" is not "a", and the
    // empty text matches no item.
    for (IndexKey k : {IndexKey{0}, IndexKey{4}, IndexKey{-1}, IndexKey{std::string("A")},
                       IndexKey{std::string("")}}) {
        EXPECT_EQ(ErrorOf([&] { things.Item(k); }), err::InvalidArgument);
        EXPECT_EQ(ErrorOf([&] { things.Remove(k); }), err::InvalidArgument);
    }
    EXPECT_EQ(things.Count(), 3);
}

TEST_F(KeyedCollectionTest, DuplicateKeyFailsAndChangesNothing) {
    EXPECT_EQ(ErrorOf([&] { things.Add(std::make_shared<Thing>(Thing{9}), "a"); }),
              err::DuplicateKey);
    EXPECT_EQ(things.Count(), 3);
    EXPECT_EQ(Number(std::string("a")), 1);
}

TEST_F(KeyedCollectionTest, RemoveMovesLaterItemsUpAndFreesTheKey) {
    // This shared pointer keeps the first item alive after the collection drops it.
    auto first = things.Item(1);
    things.Remove(std::string("a"));
    EXPECT_EQ(things.Count(), 2);
    // Removing position 1 moves the later items up: the keyless item now sits at 1 and the "12"
    // item at 2.
    EXPECT_EQ(Number(1), 2);
    EXPECT_EQ(Number(2), 3);
    EXPECT_EQ(first->n, 1);  // a removed item stays usable
    // The removed key "a" is free again, and Add puts the new item at the end, position 3.
    things.Add(std::make_shared<Thing>(Thing{4}), "a");
    EXPECT_EQ(Number(3), 4);
    things.Remove(1);
    EXPECT_EQ(Number(std::string("12")), 3);
}

TEST_F(KeyedCollectionTest, EnumeratesInPositionOrder) {
    std::vector<int> seen;
    for (const auto& t : things) seen.push_back(t->n);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // Clear drops the keys as well as the items.
    things.Clear();
    EXPECT_EQ(things.Count(), 0);
    EXPECT_FALSE(things.ContainsKey("a"));
}

}  // namespace
}  // namespace kelo
