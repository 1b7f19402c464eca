// The `[keys]` table: what each key means, and the values refused with the
// setting they concern.

#include <gtest/gtest.h>

#include "attendance/KeyMeanings.h"

namespace kelo::attendance {
namespace {

using Settings = std::map<std::string, std::string>;

// Keys 0, 5 and 9 are never named and key 7 is set to "ignore"; all of them read as Ignore. So do
// 10 and -1, outside 0 to 9, so Of never fails. alternate stays false when no mode is given.
TEST(KeyMeanings, NamedKeysMeanWhatTheySayAndTheOthersAreIgnored) {
    const KeyMeaningsReading r = ReadKeyMeanings(
        {{"1", "in"}, {"2", "out"}, {"3", "break-out"}, {"4", "break-in"}, {"7", "ignore"}});
    // The streamed message is built only when the assertion fails, so problems[0] is read only
    // when a problem exists.
    ASSERT_TRUE(r.problems.empty()) << r.problems[0].message;
    EXPECT_FALSE(r.meanings.alternate);
    EXPECT_EQ(r.meanings.Of(1), Meaning::In);
    EXPECT_EQ(r.meanings.Of(2), Meaning::Out);
    EXPECT_EQ(r.meanings.Of(3), Meaning::BreakOut);
    EXPECT_EQ(r.meanings.Of(4), Meaning::BreakIn);
    for (int key : {0, 5, 7, 9, 10, -1}) EXPECT_EQ(r.meanings.Of(key), Meaning::Ignore) << key;
}

// mode = "alternate" alone is a complete table. mode = "keys" takes key meanings as they are taken
// without a mode, and 0 and 9 are the ends of the key range.
TEST(KeyMeanings, AlternateModeNeedsNoKeys) {
    for (const Settings& s : {Settings{{"mode", "alternate"}}}) {
        const KeyMeaningsReading r = ReadKeyMeanings(s);
        EXPECT_TRUE(r.problems.empty());
        EXPECT_TRUE(r.meanings.alternate);
    }
    const KeyMeaningsReading keys = ReadKeyMeanings({{"mode", "keys"}, {"0", "in"}, {"9", "out"}});
    EXPECT_TRUE(keys.problems.empty());
    EXPECT_FALSE(keys.meanings.alternate);
    EXPECT_EQ(keys.meanings.Of(9), Meaning::Out);
}

// A problem with one setting names it, while problems of the whole table name the empty setting. A
// key must be a single digit, so "12" and "01" are refused. Meanings must match in lower case.
TEST(KeyMeanings, RefusedValuesNameTheirSetting) {
    struct Case {
        Settings settings;
        std::string setting, message;
    } cases[] = {
        {{{"1", "in"}, {"2", "out"}, {"3", "brake-out"}},
         "3",
         "key 3: unknown meaning \"brake-out\" (in, out, break-out, break-in or ignore)"},
        {{{"1", "IN"}, {"2", "out"}},
         "1",
         "key 1: unknown meaning \"IN\" (in, out, break-out, break-in or ignore)"},
        {{{"1", "in"}, {"2", "out"}, {"12", "in"}}, "12", "key 12: keys are 0 to 9"},
        {{{"1", "in"}, {"2", "out"}, {"01", "in"}}, "01", "key 01: keys are 0 to 9"},
        {{{"1", "in"}, {"2", "out"}, {"f3", "in"}},
         "f3",
         "unknown setting \"f3\" (a key 0 to 9, or mode)"},
        {{{"mode", "alternating"}}, "mode", "unknown mode \"alternating\" (keys or alternate)"},
        {{{"mode", "alternate"}, {"1", "in"}},
         "1",
         "key 1: mode = \"alternate\" takes no key meanings"},
        {{}, "", "no key meanings: give keys 0 to 9 their meanings, or mode = \"alternate\""},
        {{{"1", "ignore"}, {"2", "out"}}, "", "no key means \"in\""},
        {{{"1", "in"}, {"3", "break-out"}, {"4", "break-in"}}, "", "no key means \"out\""},
        {{{"1", "in"}, {"2", "out"}, {"3", "break-out"}},
         "",
         "a key means \"break-out\" but none \"break-in\""},
        {{{"1", "in"}, {"2", "out"}, {"4", "break-in"}},
         "",
         "a key means \"break-in\" but none \"break-out\""},
    };
    for (const Case& c : cases) {
        const KeyMeaningsReading r = ReadKeyMeanings(c.settings);
        ASSERT_EQ(r.problems.size(), 1u) << c.message;
        EXPECT_EQ(r.problems[0].setting, c.setting);
        EXPECT_EQ(r.problems[0].message, c.message);
    }
}

// Settings is a std::map, so settings are visited in string order and the problems arrive as 2, 3,
// x. No key validly means "out", yet no whole-table problem is added beside the three.
TEST(KeyMeanings, EveryBadValueIsReportedAtOnce) {
    const KeyMeaningsReading r =
        ReadKeyMeanings({{"1", "in"}, {"2", "uit"}, {"3", "pause"}, {"x", "in"}});
    ASSERT_EQ(r.problems.size(), 3u);
    EXPECT_EQ(r.problems[0].setting, "2");
    EXPECT_EQ(r.problems[1].setting, "3");
    EXPECT_EQ(r.problems[2].setting, "x");
}

}  // namespace
}  // namespace kelo::attendance
