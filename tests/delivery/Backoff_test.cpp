// The wait between attempts: doubling, capped, jittered within bounds.

#include "delivery/Backoff.h"

#include <gtest/gtest.h>

#include <random>

namespace kelo::delivery {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(Backoff, DoublesFromTheFirstWaitUpToTheCapWithHalfOfItJittered) {
    const BackoffPolicy policy{seconds(10), minutes(15)};
    struct Case {
        unsigned failures;
        milliseconds lowest, highest;  // with draws of 0 and of (almost) 1
    };
    const std::vector<Case> cases = {
        {0, milliseconds(0), milliseconds(0)},
        {1, seconds(5), seconds(10)},
        {2, seconds(10), seconds(20)},
        {3, seconds(20), seconds(40)},
        {7, seconds(320), seconds(640)},
        {8, milliseconds(450000), minutes(15)},  // 1280 s capped at 900 s
        {40, milliseconds(450000), minutes(15)},
        {4000000000u, milliseconds(450000), minutes(15)},  // a long outage overflows nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BackoffDelay(policy, c.failures, 0.0), c.lowest) << c.failures;
        EXPECT_EQ(BackoffDelay(policy, c.failures, 1.0), c.highest) << c.failures;
        const milliseconds middle = BackoffDelay(policy, c.failures, 0.5);
        EXPECT_GE(middle, c.lowest);
        EXPECT_LE(middle, c.highest);
    }
}

TEST(Backoff, DrawsOutsideTheUnitRangeStayWithinTheBounds) {
    const BackoffPolicy policy{seconds(10), minutes(15)};
    EXPECT_EQ(BackoffDelay(policy, 1, -3.0), seconds(5));
    EXPECT_EQ(BackoffDelay(policy, 1, 7.0), seconds(10));
    // A first wait above the cap is the cap.
    EXPECT_EQ(BackoffDelay({minutes(30), minutes(15)}, 1, 1.0), minutes(15));
}

TEST(Backoff, ASeededSourceRepeatsItsWaitsAndSpreadsThem) {
    const BackoffPolicy policy{seconds(10), minutes(15)};
    std::mt19937_64 first(42), second(42);
    std::vector<milliseconds> waits;
    for (int i = 0; i < 20; ++i) {
        const milliseconds wait = BackoffDelay(policy, 3, first);
        EXPECT_EQ(wait, BackoffDelay(policy, 3, second));
        EXPECT_GE(wait, seconds(20));
        EXPECT_LE(wait, seconds(40));
        waits.push_back(wait);
    }
    // Sites that failed together do not all come back at the same moment.
    std::sort(waits.begin(), waits.end());
    EXPECT_GT(std::unique(waits.begin(), waits.end()) - waits.begin(), 10);
}

}  // namespace
}  // namespace kelo::delivery
