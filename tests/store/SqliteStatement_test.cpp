// A text bound to an SQLite statement is what the step reads: copied when
// bound, so that a temporary may be given; bound uncopied only from a text
// that outlives the step, which a temporary cannot be.

#include "store/SqliteStatement.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace kelo::store::test {
namespace {

template <typename Text>
concept BindsUncopied = requires(SqliteStatement& s, Text&& text) {
    s.BindUncopied(1, std::forward<Text>(text));
};
static_assert(BindsUncopied<const std::string&>);
static_assert(!BindsUncopied<std::string>, "a temporary would be gone before the step");
static_assert(!BindsUncopied<const char*>, "so would the text made of a literal");

TEST(SqliteStatement, ABoundTextIsWhatTheStepReads) {
    SqliteConnection db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Longer than a string keeps in itself: its bytes are on the heap, and
    // the next string of that size takes the place of a freed one.
    const std::string card(64, '7');
    SqliteStatement s(db, "SELECT ?1, ?2");
    s.Bind(1, std::string(card)).Bind(2, std::optional<int>());
    std::string other(64, 'x');
    ASSERT_TRUE(s.Next());
    EXPECT_EQ(s.Text(0), card);
    EXPECT_TRUE(s.IsNull(1));

    const std::string kept(64, '9');
    SqliteStatement uncopied(db, "SELECT ?1");
    uncopied.BindUncopied(1, kept);
    ASSERT_TRUE(uncopied.Next());
    EXPECT_EQ(uncopied.Text(0), kept);
}

}  // namespace
}  // namespace kelo::store::test
