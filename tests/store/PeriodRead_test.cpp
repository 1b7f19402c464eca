// A period read of a site, against every backend: many downloads from
// terminals collected together, each covering the same hours, and one
// terminal collected only at the end, its one download reaching back over
// the week (the latest download holding the earliest clockings). The
// period comes in the readers' order, as the whole store cut to it does; a
// sink that stops the read stops it, and the store reads on afterwards.

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "Backends.h"
#include "PeriodCut.h"
#include "store/ExactlyOnce.h"

namespace kelo::store::test {
namespace {

// Enough clockings that the reading runs ahead of a slow sink as far as it
// may, and must wait.
constexpr int kRounds = 90;  // of two hours each, from 2025-03-01T00:00
constexpr int kRoundMinutes = 120;
constexpr int kPerDownload = 100;        // clockings per terminal and round, a minute apart
constexpr int kLateClockings = kRounds;  // the late terminal's, one a round

TerminalRecord At(int minutes, int n) {
    char date[16], time[16];
    std::snprintf(date, sizeof date, "03/%02d", 1 + minutes / 1440);
    std::snprintf(time, sizeof time, "%02d:%02d", minutes / 60 % 24, minutes % 60);
    return {std::to_string(1000 + n), n % 4, date, time};
}

std::string Stamp(int minutes) {
    char text[40];
    std::snprintf(text, sizeof text, "2025-03-%02dT%02d:%02d:00", 1 + minutes / 1440,
                  minutes / 60 % 24, minutes % 60);
    return text;
}

class PeriodRead : public testing::TestWithParam<BackendFactory> {
  protected:
    void SetUp() override {
        KELO_REQUIRE_BACKEND(GetParam());
        store_ = GetParam().make(dir_.path);
        const int64_t terminals[] = {store_->EnsureTerminal({"gate", "l0", 0}),
                                     store_->EnsureTerminal({"door", "l1", 1}),
                                     store_->EnsureTerminal({"annex", "l2", 2})};
        for (int round = 0; round < kRounds; ++round)
            for (const int64_t terminal : terminals) {
                std::vector<TerminalRecord> records;
                for (int m = 0; m < kPerDownload; ++m)
                    records.push_back(At(round * kRoundMinutes + m, m));
                Collect(terminal, records, round * kRoundMinutes + kPerDownload);
            }
    }

    // A terminal collected only now, after the week: nothing of the week
    // can be handed over before its download is read, the last of them all.
    void CollectLateTerminal() {
        std::vector<TerminalRecord> late;
        for (int i = 0; i < kLateClockings; ++i) late.push_back(At(i * kRoundMinutes, i));
        Collect(store_->EnsureTerminal({"yard", "l3", 3}), late, kRounds * kRoundMinutes);
    }

    void Collect(int64_t terminal, const std::vector<TerminalRecord>& records, int minutes) {
        const std::string at = Stamp(minutes);
        const IngestResult r =
            Ingest(*store_, terminal, records, {at, at, "UTC", {2025, 3, 1 + minutes / 1440}, 0});
        store_->RecordEraseIntent(r.download, at);
        store_->RecordEraseOutcome(r.download, true, at);
    }

    ScratchDir dir_;
    std::unique_ptr<StoreBackend> store_;
};

TEST_P(PeriodRead, APeriodIsTheWholeStoreCutToIt) {
    CollectLateTerminal();
    const std::vector<StoredClocking> all = store_->Clockings({});
    ASSERT_EQ(all.size(), size_t{3 * kRounds * kPerDownload + kLateClockings});
    const ClockingFilter periods[] = {
        {"2025-03-02", "2025-03-04", "", ""},
        {"2025-03-01", "2025-03-08", "", ""},
        {"2025-03-04", "", "", ""},
        {"", "2025-03-01", "", ""},
        {"2025-03-03", "2025-03-03", "yard", ""},
        {"2025-03-02", "2025-03-08", "", "1007"},
    };
    for (const ClockingFilter& f : periods) {
        SCOPED_TRACE(f.from + ".." + f.to + " " + f.terminal + " " + f.card);
        const std::vector<StoredClocking> cut = CutToPeriod(all, f);
        EXPECT_FALSE(cut.empty());
        EXPECT_EQ(Described(store_->Clockings(f)), Described(cut));
    }
}

// The reading runs ahead of the sink as far as it may and waits there: a
// sink that stops must release it.
TEST_P(PeriodRead, ASinkThatStopsTheReadStopsIt) {
    int seen = 0;
    EXPECT_THROW(store_->EachClocking({"2025-03-01", "2025-03-08", "", ""},
                                      [&seen](const StoredClocking&) {
                                          if (++seen == 10) throw std::runtime_error("enough");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(seen, 10);
    // The last day: 6 rounds of 3 terminals.
    EXPECT_EQ(store_->Clockings({"2025-03-08", "2025-03-08", "", ""}).size(),
              size_t{6 * 3 * kPerDownload});
}

INSTANTIATE_TEST_SUITE_P(Backends, PeriodRead, testing::ValuesIn(AllBackends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelo::store::test
