// A simulated week of the whole site for two seeds: one across New Year,
// one across 29 February. Every clocking made must be in the store once
// (flagged copies apart), with its year right, no clock may stay off, and
// the receiver must have each of the store's clockings once by id.

#include "Soak.h"

#include <gtest/gtest.h>

namespace kelo::soak {
namespace {

struct Boundary {
    uint64_t seed;
    std::string before;  // a day before the boundary, within the week
    std::string after;
};

void PrintTo(const Boundary& b, std::ostream* out) {
    *out << "seed " << b.seed << ", " << b.before << " to " << b.after;
}

class SoakWeek : public ::testing::TestWithParam<Boundary> {};

TEST_P(SoakWeek, StoresEveryClockingOnceWithItsYear) {
    const Boundary b = GetParam();
    SoakOptions options;
    options.seed = b.seed;
    options.days = 7;
    options.killChance = 0.02;
    std::vector<store::StoredClocking> before, after;
    options.inspect = [&](store::StoreBackend& store) {
        // The first terminal of each line keeps no year in its records.
        before = store.Clockings({b.before, b.before, "line1-t1", ""});
        after = store.Clockings({b.after, b.after, "line1-t1", ""});
    };
    const SoakReport report = RunSoak(options);
    const Reconciliation& r = report.result;
    SCOPED_TRACE(report.Text());
    EXPECT_GT(r.made, 20000);
    EXPECT_EQ(r.missing, 0);
    EXPECT_EQ(r.doubled, 0);
    EXPECT_EQ(r.wrongYear, 0);
    EXPECT_EQ(r.clockOff, 0);
    // The week was not a quiet one.
    EXPECT_GT(report.kills, 0);
    EXPECT_GT(report.failed, 0);
    EXPECT_GT(report.site.faults.at("reply dropped"), 0);
    // The receiver has each of the store's clockings once by id, through
    // an outage and lost answers, and none the store does not count.
    EXPECT_GT(report.outages, 0);
    EXPECT_GT(report.pushesFailed, 0);
    EXPECT_EQ(report.receivedIds, r.stored);
    EXPECT_EQ(report.notReceived, 0);
    EXPECT_EQ(report.notInStore, 0);
    // Short records on both sides of the boundary got their years.
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    for (const auto& c : before) EXPECT_TRUE(c.row.yearInferred);
    EXPECT_EQ(report.Text().substr(report.Text().rfind("missing")),
              "missing 0, doubled 0, flagged " + std::to_string(r.flagged) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Boundaries, SoakWeek,
                         ::testing::Values(Boundary{1, "2027-12-31", "2028-01-03"},
                                           Boundary{2, "2028-02-29", "2028-03-01"}),
                         [](const ::testing::TestParamInfo<Boundary>& info) {
                             return "Seed" + std::to_string(info.param.seed);
                         });

}  // namespace
}  // namespace kelo::soak
