// The progress line's text: the count, the rate once it means something,
// and the time left when the total is known.

#include "line/Progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kelo::cli {
namespace {

TEST(ProgressText, CountRateAndTimeLeft) {
    struct Case {
        size_t done, total;
        double seconds;
        const char* text;
    } cases[] = {
        {0, 3000, 0.0, "terminal 0: 0 of 3000 records"},
        {200, 3000, 0.5, "terminal 0: 200 of 3000 records"},  // too early for a rate
        {1200, 3000, 30.0, "terminal 0: 1200 of 3000 records, 40/s, 45 s left"},
        {1201, 3000, 30.0, "terminal 0: 1201 of 3000 records, 40/s, 45 s left"},  // rounded up
        {3000, 3000, 73.0, "terminal 0: 3000 of 3000 records, 41/s"},
        {500, 0, 10.0, "terminal 0: 500 records, 50/s"},  // no total: no time left
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressText("terminal 0", c.done, c.total, "records", c.seconds), c.text);
}

TEST(ProgressLine, DrawnInPlaceAndWipedOnlyWhenShown) {
    std::ostringstream shown, hidden;
    {
        Progress on(shown, true, "terminal 1", "characters");
        on.Update(10);
        Progress off(hidden, false, "terminal 1", "characters");
        off.Update(10);
    }
    EXPECT_EQ(shown.str(), "\rterminal 1: 10 characters\x1b[K\r\x1b[K");
    EXPECT_EQ(hidden.str(), "");
}

}  // namespace
}  // namespace kelo::cli
