// Decisions on possible repeats, against every backend: only a flagged
// clocking takes one, a batch with any other is refused whole, the latest
// decision counts and none is lost, and what is dropped leaves the
// clockings the readers see.

#include <gtest/gtest.h>

#include "Backends.h"
#include "store/ExactlyOnce.h"
#include "store/SchemaVersion.h"

namespace kelo::store::test {
namespace {

class Reviews : public testing::TestWithParam<BackendFactory> {
  protected:
    void SetUp() override {
        KELO_REQUIRE_BACKEND(GetParam());
        store_ = GetParam().make(dir_.path);
        const int64_t t = store_->EnsureTerminal({"door", "/dev/ttyS0", 1});
        // Drift unknown at the second download: its first two are flagged.
        const std::vector<TerminalRecord> held = {{"7", 0, "03/01", "08:00"},
                                                  {"8", 0, "03/01", "08:01"}};
        first_ = Ingest(*store_, t, held,
                        {"2025-03-01T09:00:00", "2025-03-01T09:00:05", "UTC", {2025, 3, 1}, 0})
                     .download;
        store_->RecordEraseIntent(first_, "2025-03-01T09:00:06");
        std::vector<TerminalRecord> next = held;
        next.push_back({"9", 0, "03/01", "09:30"});
        second_ =
            Ingest(
                *store_, t, next,
                {"2025-03-01T10:00:00", "2025-03-01T10:00:05", "UTC", {2025, 3, 1}, std::nullopt})
                .download;
    }

    // The clocking at `position` of the second download, by its id.
    ClockingId Id(int position) {
        for (const StoredClocking& c : store_->Clockings({}))
            if (c.download == second_ && c.row.position == position) return *ParseClockingId(c.id);
        ADD_FAILURE() << "no clocking " << position;
        return {};
    }
    Review Decide(int position, ReviewDecision decision, const std::string& at) {
        return {Id(position), decision, "clerk", "hr", at};
    }
    std::string Cards(const ClockingFilter& filter = {}) {
        std::string out;
        for (const StoredClocking& c : store_->Clockings(filter))
            out += c.row.record.card + (c.row.possibleRepeat ? "*" : "");
        return out;
    }

    ScratchDir dir_;
    std::unique_ptr<StoreBackend> store_;
    int64_t first_ = 0;
    int64_t second_ = 0;
};

TEST_P(Reviews, FlaggedClockingsSayWhy) {
    const auto flagged = store_->Flagged();
    ASSERT_EQ(flagged.size(), 2u);
    EXPECT_EQ(flagged[0].clocking.id, ClockingIdText(Id(1)));
    EXPECT_EQ(flagged[1].clocking.row.record.card, "8");
    EXPECT_EQ(flagged[1].clocking.terminal, "door");
    EXPECT_EQ(flagged[1].clocking.row.timestamp, "2025-03-01T08:01:00");
    EXPECT_EQ(flagged[1].heldDownload, first_);
    EXPECT_FALSE(flagged[1].latest);
    EXPECT_EQ(WhyFlagged(flagged[1]),
              "the erase after download " + std::to_string(first_) +
                  " has no known outcome and the terminal still began with its records; the "
                  "terminal's clock was not read at both downloads");
    EXPECT_EQ(Cards(), "77*88*9");
}

TEST_P(Reviews, KeptIsAClockingDroppedIsGoneLatestCounts) {
    EXPECT_TRUE(store_
                    ->AddReviews({Decide(1, ReviewDecision::Keep, "2025-03-02T08:00:00"),
                                  Decide(2, ReviewDecision::Drop, "2025-03-02T08:00:00")})
                    .empty());
    EXPECT_EQ(Cards(), "7789");
    EXPECT_EQ(Cards({"", "", "", "8"}), "8");
    EXPECT_EQ(store_->Status()[0].clockings, 4);

    // A change of mind is a decision of its own; the first stays on record.
    EXPECT_TRUE(
        store_->AddReviews({Decide(1, ReviewDecision::Drop, "2025-03-02T09:00:00")}).empty());
    EXPECT_EQ(Cards(), "789");
    EXPECT_EQ(store_->Status()[0].clockings, 3);
    const auto flagged = store_->Flagged();
    ASSERT_EQ(flagged.size(), 2u);
    ASSERT_TRUE(flagged[0].latest);
    EXPECT_EQ(flagged[0].latest->decision, ReviewDecision::Drop);
    EXPECT_EQ(flagged[0].latest->at, "2025-03-02T09:00:00");
    EXPECT_EQ(flagged[0].latest->by, "clerk");
    EXPECT_EQ(flagged[0].latest->account, "hr");
    EXPECT_EQ(flagged[1].latest->decision, ReviewDecision::Drop);
}

TEST_P(Reviews, ABatchNamingAnyOtherClockingChangesNothing) {
    const ClockingId plain = Id(3);
    const ClockingId unknown{std::string(32, 'a'), 1};
    const ClockingId past{plain.download, 4};
    const auto refused = store_->AddReviews({Decide(1, ReviewDecision::Drop, "2025-03-02T08:00"),
                                             {plain, ReviewDecision::Drop, "c", "hr", "x"},
                                             {unknown, ReviewDecision::Keep, "c", "hr", "x"},
                                             {past, ReviewDecision::Keep, "c", "hr", "x"}});
    EXPECT_EQ(refused, (std::vector<ClockingId>{plain, unknown, past}));
    EXPECT_EQ(Cards(), "77*88*9");
    EXPECT_FALSE(store_->Flagged()[0].latest);
}

INSTANTIATE_TEST_SUITE_P(Backends, Reviews, testing::ValuesIn(AllBackends()),
                         [](const auto& info) { return info.param.name; });

// Both forms of a download's id are read; a download's number and a
// position (how review named a clocking once) is never taken for an id,
// and is told apart from other text.
TEST(ClockingIds, ReadAsWrittenAndTheOldReviewFormToldApart) {
    const std::string hex = "0123456789abcdef0123456789abcdef";
    const std::string digits(32, '7');  // a random id may have no letter
    struct Case {
        std::string text;
        std::optional<ClockingId> id;
        bool downloadNumber;
    } cases[] = {
        {hex + "-10", ClockingId{hex, 10}, false},
        {"0123456789ABCDEF0123456789abcdef-2", ClockingId{hex, 2}, false},
        {digits + "-3", ClockingId{digits, 3}, false},
        {"52311.20250301090005-4", ClockingId{"52311.20250301090005", 4}, false},
        {"52311-1", std::nullopt, true},
        {"1-1", std::nullopt, true},
        {"", std::nullopt, false},
        {hex, std::nullopt, false},
        {hex + "-", std::nullopt, false},
        {hex + "-0", std::nullopt, false},
        {hex + "-+1", std::nullopt, false},
        {hex + "- 1", std::nullopt, false},
        {hex.substr(1) + "-1", std::nullopt, false},
        {hex + "0-1", std::nullopt, false},
        {"0123456789abcdef0123456789abcdeg-1", std::nullopt, false},
        {"52311.2025030109000-1", std::nullopt, false},
        {".20250301090005-1", std::nullopt, false},
        {"052311.20250301090005-1", std::nullopt, false},
        {"52311-1-2", std::nullopt, false},
        {"99999999999999999999-1", std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseClockingId(c.text), c.id) << c.text;
        EXPECT_EQ(IsDownloadNumberAndPosition(c.text), c.downloadNumber) << c.text;
    }
    EXPECT_EQ(ClockingIdText({hex, 10}), hex + "-10");
}

// A migration numbered below one a store already has is still applied, and
// a reader waits for it.
TEST(SchemaVersions, AMigrationMergedLateIsStillApplied) {
    const std::vector<Migration> known = {{1, ""}, {2, ""}, {3, ""}, {4, ""}};
    struct Case {
        std::vector<int> applied;
        int want;
    } cases[] = {
        {{}, 0}, {{1, 2}, 2}, {{1, 2, 4}, 2}, {{1, 2, 3, 4}, 4}, {{1, 2, 3, 4, 5}, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(EffectiveSchemaVersion(c.applied, known), c.want);
}

}  // namespace
}  // namespace kelo::store::test
