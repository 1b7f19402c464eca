// When the service's next round is due, and the durations and times of day
// its schedule is written in.

#include "collector/CollectSchedule.h"

#include <gtest/gtest.h>

#include <string>

namespace kelo::collector {
namespace {

TEST(CollectSchedule, NextRound) {
    const int64_t day = 86400;
    const int64_t monday = 20000 * day;  // a midnight
    CollectSchedule every;
    every.everySeconds = 900;
    CollectSchedule at;
    at.timesOfDay = {6 * 3600, 18 * 3600};
    struct Case {
        const char* name;
        const CollectSchedule& schedule;
        int64_t lastStart;
        int64_t now;
        int64_t want;
    } cases[] = {
        {"a period after the last start", every, monday, monday + 60, monday + 900},
        {"an overrun round skips to the next boundary", every, monday, monday + 1000,
         monday + 1800},
        {"exactly on a boundary waits for the next", every, monday, monday + 900, monday + 1800},
        {"the next time of the day", at, monday, monday + 7 * 3600, monday + 18 * 3600},
        {"a time that is now is past", at, monday, monday + 6 * 3600, monday + 18 * 3600},
        {"after the last, the first of tomorrow", at, monday, monday + 20 * 3600,
         monday + day + 6 * 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NextRound(c.schedule, c.lastStart, c.now), c.want);
    }
    EXPECT_EQ(ParseDuration("90s"), 90);
    EXPECT_EQ(ParseDuration("2d"), 2 * day);
    EXPECT_EQ(ParseDuration("m"), std::nullopt);
    EXPECT_EQ(ParseDuration("15"), std::nullopt);
    // At most a year, however the terms add up: a sum past the clock's
    // range would wrap and run rounds back to back.
    std::string manyTerms;
    for (int i = 0; i < 400000; ++i) manyTerms += "316223999d";
    const struct {
        std::string text;
        std::optional<int64_t> seconds;
    } bounds[] = {
        {"366d", 366 * day},       {"365d23h59m60s", 366 * day},
        {"367d", std::nullopt},    {"200d200d", std::nullopt},
        {"8785h", std::nullopt},   {std::string(40, '9') + "s", std::nullopt},
        {manyTerms, std::nullopt},
    };
    for (const auto& b : bounds)
        EXPECT_EQ(ParseDuration(b.text), b.seconds) << b.text.substr(0, 40);
    EXPECT_EQ(ParseTimeOfDay("23:59"), 23 * 3600 + 59 * 60);
    EXPECT_EQ(ParseTimeOfDay("7:00"), std::nullopt);
}

}  // namespace
}  // namespace kelo::collector
