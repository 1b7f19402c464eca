// The collector against simulated terminals on the in-process line: what it
// stores, when it erases and when it must not, the terminal's clock, the
// years of short records, and a terminal that does not answer.

#include "collector/Collector.h"

#include <gtest/gtest.h>

#include <map>

#include "Backends.h"
#include "link/KeloControl.h"
#include "link/PropertyBag.h"
#include "simulator/Clockings.h"
#include "simulator/SimulatedLine.h"
#include "simulator/Terminal.h"
#include "store/LocalTime.h"

namespace kelo::store::test {

using namespace kelo::collector;
namespace {

// 2025/01/03 09:00:00 on the computer and, unless a test says otherwise, on
// the terminal.
const int64_t kStart = sim::TerminalClock::CivilSeconds(2025, 1, 3, 9, 0, 0);

// A fresh terminal, line, control and store for each test. The computer's clock is derived from
// the line's simulated time, so it advances only as the exchange takes time: at 2500 ms on the
// line, civilNow gives kStart + 2, because the integer division drops the rest. The hook captures
// this, so a copied Rig would still read the original's line.
struct Rig {
    // The ID is forced to 2 whatever the caller's config says. Collect() with its default number
    // therefore reaches this terminal, and any other number finds no one answering.
    explicit Rig(sim::TerminalConfig config = {}) {
        config.ID = 2;
        terminal = std::make_shared<sim::Terminal>(config);
        // Eight records per block: 20 records arrive as 8, 8 and 4, which is why the block hooks
        // below see the running counts 8, 16 and 20.
        terminal->SetBlockSize(8);
        // The terminal reads kStart at line time 0, the same instant civilNow starts from, so
        // drift is zero unless a test sets the clock again.
        terminal->Clock().Set(kStart, 0);
        auto owned = std::make_unique<sim::SimulatedLine>(terminal);
        // Taken before the move so the tests can still read the simulated time of the line the
        // control runs on.
        line = owned.get();
        control = KeloControl::Create(nullptr, std::move(owned));
        MemoryPropertyBag bag;  // 9600 baud, odd parity: as the terminal runs
        control->ReadProperties(bag);
        hooks.civilNow = [this] { return kStart + static_cast<int64_t>(line->NowMs() / 1000); };
    }

    // Uses the rig's current policy and hooks, so a test changes those fields before calling. The
    // terminal appears as "door" in summaries and in the store's status.
    CollectOutcome Collect(int number = 2) {
        return CollectTerminal(*control, store, {"door", "sim", number}, policy, hooks);
    }

    // Adds count generated clockings made from midnight of the given day. Each test uses a
    // different seed for each batch it adds.
    void Clock(int year, int month, int day, int count, uint64_t seed) {
        terminal->AddRecords(sim::GenerateClockings(
            static_cast<size_t>(count), 10,
            sim::TerminalClock::CivilSeconds(year, month, day, 0, 0, 0), seed));
    }

    std::shared_ptr<sim::Terminal> terminal;
    sim::SimulatedLine* line;
    std::shared_ptr<KeloControl> control;
    // Each rig starts from an empty in-memory database, so stored rows never carry over between
    // tests or between the cases of a loop.
    SqliteStore store{":memory:"};
    // Erase after storing, allow 60 s of drift before setting the clock, 3 retries, and local
    // times in Europe/Berlin. Tests change these through erase, maxDriftSeconds and retries.
    CollectPolicy policy{true, 60, 3, "Europe/Berlin"};
    // Only civilNow is set by the constructor; onStep, onBlock, retryBlock and confirmErase stay
    // empty unless a test assigns them.
    CollectHooks hooks;
};

// The store's clockings of the terminal, as the terminal's own records.
std::vector<sim::Clocking> Stored(SqliteStore& store, bool possibleRepeats = false) {
    std::vector<sim::Clocking> out;
    auto all = store.Clockings({});
    // Sorting by download id and then position restores the order in which the terminal delivered
    // the records, so the result compares directly with the terminal's own list; stable_sort keeps
    // ties in the store's order.
    std::stable_sort(all.begin(), all.end(), [](const auto& x, const auto& y) {
        return std::tie(x.download, x.row.position) < std::tie(y.download, y.row.position);
    });
    for (const StoredClocking& c : all) {
        // Keeps only rows whose possible-repeat flag equals the argument: by default the plainly
        // stored ones, and with true those flagged as stored again.
        if (c.row.possibleRepeat != possibleRepeats) continue;
        const std::string& t = c.row.timestamp;
        // The timestamp is read at fixed offsets: "2024-12-30T17:05:00" gives year 2024, month 12,
        // day 30, hour 17 and minute 5. Seconds are dropped, since a sim::Clocking carries minutes
        // only.
        out.push_back({c.row.record.card, c.row.record.key, std::stoi(t.substr(0, 4)),
                       std::stoi(t.substr(5, 2)), std::stoi(t.substr(8, 2)),
                       std::stoi(t.substr(11, 2)), std::stoi(t.substr(14, 2))});
    }
    return out;
}

TEST(Collector, StoresThenErasesAndStoresOnlyNewRecordsNextTime) {
    Rig rig;
    rig.Clock(2025, 1, 2, 30, 1);
    // Copied before collecting, since the erase empties the terminal's list.
    auto first = rig.terminal->Records();
    CollectOutcome o = rig.Collect();
    EXPECT_TRUE(o.Ok()) << o.Failure();
    EXPECT_EQ(o.delivered, 30);
    EXPECT_EQ(o.stored, 30);
    EXPECT_EQ(o.end, CollectEnd::Erased);
    EXPECT_TRUE(rig.terminal->Records().empty());

    rig.Clock(2025, 1, 3, 5, 2);
    // The store expected after round two: the first batch followed by the second, in delivery
    // order, since the first download has the lower id.
    auto all = first;
    all.insert(all.end(), rig.terminal->Records().begin(), rig.terminal->Records().end());
    o = rig.Collect();
    // Only the 5 new records are stored, because the first 30 were erased from the terminal.
    EXPECT_EQ(o.stored, 5);
    EXPECT_EQ(Stored(rig.store), all);
    EXPECT_TRUE(rig.terminal->Records().empty());
}

TEST(Collector, WithoutEraseEachDownloadAddsWhatFollows) {
    Rig rig;
    // With erase off the terminal keeps everything, so every round downloads all its records and
    // the collector must recognise those already stored.
    rig.policy.erase = false;
    rig.Clock(2025, 1, 2, 20, 1);
    EXPECT_EQ(rig.Collect().stored, 20);
    // The same 20 are delivered again, and nothing new is stored.
    EXPECT_EQ(rig.Collect().stored, 0);
    rig.Clock(2025, 1, 3, 4, 2);
    CollectOutcome o = rig.Collect();
    // 24 delivered: 20 recognised from the earlier rounds and 4 stored.
    EXPECT_EQ(o.delivered, 24);
    EXPECT_EQ(o.stored, 4);
    EXPECT_NE(o.end, CollectEnd::Erased);
    // Nothing was erased, so the terminal's full list is exactly what the store holds.
    EXPECT_EQ(Stored(rig.store), rig.terminal->Records());
}

TEST(Collector, AClockingDuringTheDownloadStopsTheErase) {
    Rig rig;
    rig.Clock(2025, 1, 2, 20, 1);
    bool clocked = false;
    // After a block arrives, a new record appears on the terminal, so by the end it holds 21 while
    // 20 were downloaded; erasing then would lose the new one.
    rig.hooks.onStep = [&](CollectStep step) {
        // BlockReceived fires for each of the three blocks; the flag adds the clocking only once.
        if (step == CollectStep::BlockReceived && !clocked) {
            rig.terminal->AddRecords({{"0000004711", 1, 2025, 1, 3, 9, 0}});
            clocked = true;
        }
    };
    CollectOutcome o = rig.Collect();
    EXPECT_EQ(o.stored, 20);
    EXPECT_NE(o.end, CollectEnd::Erased);
    EXPECT_NE(o.why.find("holds 21"), std::string::npos) << o.why;
    EXPECT_EQ(rig.terminal->Records().size(), 21u);
    // No failure: the new clocking is simply the next round's.
    EXPECT_TRUE(o.Ok()) << o.Failure();
    EXPECT_EQ(o.Failure(), "");
    EXPECT_EQ(SummaryLine("door", o),
              "door: 20 stored of 20, not erased (holds 21, 20 were downloaded), drift +0 s");

    auto all = rig.terminal->Records();
    // The next round recognises the 20 already stored, stores the 1 new record and, with nothing
    // left unaccounted for, erases.
    o = rig.Collect();
    EXPECT_EQ(o.stored, 1);
    EXPECT_EQ(o.end, CollectEnd::Erased);
    EXPECT_EQ(Stored(rig.store), all);
}

TEST(Collector, AnEraseWhoseAnswerIsLostLeavesItsOutcomeOpen) {
    Rig rig;
    rig.Clock(2025, 1, 2, 10, 1);
    auto all = rig.terminal->Records();
    // The fault stays until cleared below, so the first round's erase gets no answer and the held
    // download's erase outcome stays Unknown rather than erased or not.
    rig.terminal->Faults().Add("drop:letter=D");
    CollectOutcome o = rig.Collect();
    EXPECT_FALSE(o.Ok());
    EXPECT_NE(o.end, CollectEnd::Erased);
    // Held(1) is the first download, the only one so far.
    EXPECT_EQ(rig.store.Held(1)->erase, EraseOutcome::Unknown);

    // The terminal did erase: what it holds next is all new.
    rig.terminal->Faults().Clear();
    rig.Clock(2025, 1, 3, 3, 2);
    all.insert(all.end(), rig.terminal->Records().begin(), rig.terminal->Records().end());
    // The terminal did erase despite the lost answer, so the 3 records are new and none is flagged
    // as a possible repeat.
    o = rig.Collect();
    EXPECT_EQ(o.stored, 3);
    EXPECT_EQ(o.possibleRepeats, 0);
    EXPECT_EQ(Stored(rig.store), all);
}

TEST(Collector, SetsAClockThatDriftsTooFar) {
    struct Case {
        int offsetSeconds;
        bool set;
    } cases[] = {{0, false}, {60, false}, {-60, false}, {61, true}, {-3600, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetSeconds);
        Rig rig;
        // Only the terminal is offset; the computer's clock still starts at kStart.
        rig.terminal->Clock().Set(kStart + c.offsetSeconds, 0);
        CollectOutcome o = rig.Collect();
        EXPECT_TRUE(o.Ok()) << o.Failure();
        ASSERT_TRUE(o.driftSeconds.has_value());
        // The tolerance is 1 s because simulated time passes during the exchange.
        EXPECT_NEAR(*o.driftSeconds, c.offsetSeconds, 1);
        EXPECT_EQ(o.clockSet, c.set);
        // The terminal's clock is read at the line's current time, after the collection. When set,
        // it is within 2 s of the computer's; otherwise it is still off by the offset.
        const int64_t after = rig.terminal->Clock().Seconds(rig.line->NowMs());
        const int64_t now = rig.hooks.civilNow();
        EXPECT_NEAR(static_cast<double>(after - now), c.set ? 0.0 : c.offsetSeconds, 2);
        // The store keeps the same drift that the outcome reports.
        EXPECT_EQ(*rig.store.Status()[0].lastDrift, *o.driftSeconds);
    }
}

TEST(Collector, AClockThatCannotBeSetDoesNotStopTheDownload) {
    Rig rig;
    rig.Clock(2025, 1, 2, 6, 1);
    rig.terminal->Clock().Set(kStart + 3600, 0);
    // The clock is an hour off, so a set is tried, and this fault drops the set's answer.
    rig.terminal->Faults().Add("drop:letter=S");
    CollectOutcome o = rig.Collect();
    // The failed set makes the outcome not Ok, yet the records are still stored and erased, and
    // the failure reaches the store's status.
    EXPECT_FALSE(o.Ok());
    EXPECT_FALSE(o.clockSet);
    EXPECT_NE(o.Failure().find("clock set"), std::string::npos) << o.Failure();
    EXPECT_EQ(o.stored, 6);
    EXPECT_EQ(o.end, CollectEnd::Erased);
    EXPECT_EQ(rig.store.Status()[0].lastFailure, o.Failure());
}

TEST(Collector, ShortRecordsTakeTheYearOfTheTerminalsDay) {
    sim::TerminalConfig config;
    // In the short layout, records carry no year, so the collector must infer it.
    config.Yearkeep = false;
    Rig rig(config);
    rig.terminal->AddRecords(
        {{"1", 0, 2024, 12, 30, 17, 5}, {"1", 0, 2024, 2, 29, 8, 0}, {"1", 0, 2025, 1, 3, 8, 55}});
    // The computer is a day ahead: the terminal's own records keep their years.
    rig.hooks.civilNow = [] { return kStart + 86400 - 30; };
    // The terminal's day is 2025-01-03, while civilNow gives 2025-01-04 08:59:30.
    rig.terminal->Clock().Set(kStart, 0);
    // The drift is 86370 s, under this limit, so the clock is not set and the terminal's own day
    // stays in force.
    rig.policy.maxDriftSeconds = 100000;
    ASSERT_TRUE(rig.Collect().Ok());
    auto rows = rig.store.Clockings({});
    ASSERT_EQ(rows.size(), 3u);
    // Rows come back in timestamp order. Against the terminal's 01/03, both 12/30 and 02/29 fall
    // later in the year, so they take 2024; 02/29 is valid because 2024 is a leap year. The record
    // of 01/03 at 08:55 is not later, so it takes 2025.
    EXPECT_EQ(rows[0].row.timestamp, "2024-02-29T08:00:00");
    EXPECT_EQ(rows[1].row.timestamp, "2024-12-30T17:05:00");
    EXPECT_EQ(rows[2].row.timestamp, "2025-01-03T08:55:00");
    // Every row of the short layout is marked as having its year inferred.
    for (const auto& r : rows) EXPECT_TRUE(r.row.yearInferred);
}

TEST(Collector, AClockSetBackAcrossNewYearKeepsTheYearOfLaterRecords) {
    // Power came back with the terminal's clock on the old year's last day,
    // while the computer and the records made before the cut are in the new.
    sim::TerminalConfig config;
    config.Yearkeep = false;
    Rig rig(config);
    // Read against the terminal's day of 2024-12-31 alone, 01/01 00:30 would be dated 2024. The
    // expected stamps keep it in 2025, with the computer at 2025-01-01 01:00.
    rig.terminal->AddRecords({{"1", 0, 2025, 1, 1, 0, 30}, {"1", 1, 2024, 12, 31, 22, 10}});
    rig.hooks.civilNow = [] { return sim::TerminalClock::CivilSeconds(2025, 1, 1, 1, 0, 0); };
    // The terminal is 2 h 45 min behind the computer, far past the 60 s limit.
    rig.terminal->Clock().Set(sim::TerminalClock::CivilSeconds(2024, 12, 31, 22, 15, 0), 0);
    ASSERT_TRUE(rig.Collect().Ok());
    auto rows = rig.store.Clockings({});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].row.timestamp, "2024-12-31T22:10:00");
    EXPECT_EQ(rows[1].row.timestamp, "2025-01-01T00:30:00");
}

TEST(Collector, AClockAheadIntoTheNewYearIsSetOnlyOnceItsRecordsAreStored) {
    // Power came back with the clock a day ahead, in the new year; records
    // stamped with it must keep that year even when the first download
    // after it fails.
    sim::TerminalConfig config;
    config.Yearkeep = false;
    Rig rig(config);
    rig.terminal->AddRecords({{"1", 0, 2024, 12, 31, 9, 0}, {"1", 1, 2025, 1, 1, 9, 5}});
    // The computer starts at 2024-12-31 09:10 and advances with line time, a day behind the
    // terminal's 2025-01-01 09:10.
    rig.hooks.civilNow = [&] {
        return sim::TerminalClock::CivilSeconds(2024, 12, 31, 9, 10, 0) +
               static_cast<int64_t>(rig.line->NowMs() / 1000);
    };
    rig.terminal->Clock().Set(sim::TerminalClock::CivilSeconds(2025, 1, 1, 9, 10, 0), 0);
    // This fault makes the first round fail. The second round, without it, must still date the
    // 01/01 record in 2025, so the clock may not be set in a round whose records were not stored.
    rig.terminal->Faults().Add("drop:letter=I");
    EXPECT_FALSE(rig.Collect().Ok());
    rig.terminal->Faults().Clear();
    CollectOutcome o = rig.Collect();
    ASSERT_TRUE(o.Ok()) << o.Failure();
    // The set happens in the round that stores the records.
    EXPECT_TRUE(o.clockSet);
    auto rows = rig.store.Clockings({});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].row.timestamp, "2024-12-31T09:00:00");
    EXPECT_EQ(rows[1].row.timestamp, "2025-01-01T09:05:00");
}

TEST(Collector, AClockAYearAheadDatesNoLaterClockingInTheFuture) {
    // Short layout. The clock is read a year (and ten days) ahead; the
    // collector sets it right after the download. A card shown four days
    // later at 12/13 belongs to this year, not to the year the clock showed.
    sim::TerminalConfig config;
    config.Yearkeep = false;
    Rig rig(config);
    // The computer is at 2026-12-10 09:00, and the terminal is set a year and ten days ahead.
    int64_t computer = sim::TerminalClock::CivilSeconds(2026, 12, 10, 9, 0, 0);
    rig.hooks.civilNow = [&] { return computer + static_cast<int64_t>(rig.line->NowMs() / 1000); };
    // The second argument is the line time at which the clock shows the given value, here the
    // line's present.
    rig.terminal->Clock().Set(sim::TerminalClock::CivilSeconds(2027, 12, 20, 9, 0, 0),
                              rig.line->NowMs());
    // Dated 12/09 at 17:00, the day before the computer's date, and expected in 2026.
    rig.terminal->AddRecords({{"1", 1, 2026, 12, 9, 17, 0}});
    CollectOutcome first = rig.Collect();
    ASSERT_TRUE(first.Ok()) << first.Failure();
    EXPECT_TRUE(first.clockSet);

    // Four days on, at 2026-12-14 09:00 plus line time, with the terminal's clock set to match the
    // computer's.
    computer += 4 * 86400;
    rig.terminal->Clock().Set(rig.hooks.civilNow(), rig.line->NowMs());
    rig.terminal->AddRecords({{"2", 2, 2026, 12, 13, 8, 0}});
    CollectOutcome second = rig.Collect();
    ASSERT_TRUE(second.Ok()) << second.Failure();
    // Function key 1 marks the first record and 2 the second, which tells them apart whatever
    // order the store returns.
    std::map<int, std::string> stamps;  // by function key
    for (const auto& c : rig.store.Clockings({})) stamps[c.row.record.key] = c.row.timestamp;
    EXPECT_EQ(stamps[1], "2026-12-09T17:00:00");
    EXPECT_EQ(stamps[2], "2026-12-13T08:00:00");
    // Each clocking is checked against its own download's finish time, compared as strings.
    for (const auto& d : rig.store.RecentDownloads(5))
        for (const auto& c : rig.store.Clockings({})) {
            if (c.download != d.id) continue;
            EXPECT_LE(c.row.timestamp, d.finished) << "a clocking dated after its download";
        }
}

TEST(Collector, AStoreThatRefusesTheCommitIsAFailedCollection) {
    // What a PostgreSQL server said of a NUL byte in a card, for instance.
    struct RefusesClockings : SqliteStore {
        RefusesClockings() : SqliteStore(":memory:") {}
        int64_t CommitDownload(const NewDownload& d) override {
            if (!d.clockings.empty())
                throw StoreError("COPY: invalid byte sequence for encoding \"UTF8\": 0x00");
            return SqliteStore::CommitDownload(d);
        }
    } store;
    Rig rig;
    rig.Clock(2025, 1, 2, 5, 1);
    // Over two rounds the failure count rises from 1 to 2, the last failure gets the "store: "
    // prefix, and the terminal keeps all 5 records because no commit succeeded.
    for (int round = 1; round <= 2; ++round) {
        // The StoreError comes out of CollectTerminal rather than into an outcome, yet the status
        // has already recorded it.
        EXPECT_THROW(
            CollectTerminal(*rig.control, store, {"door", "sim", 2}, rig.policy, rig.hooks),
            StoreError);
        const auto status = store.Status();
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0].lastFailure,
                  "store: COPY: invalid byte sequence for encoding \"UTF8\": 0x00");
        EXPECT_EQ(status[0].failuresInARow, round);
        EXPECT_EQ(rig.terminal->Records().size(), 5u) << "erased without a commit";
    }
}

TEST(Collector, ATerminalThatDoesNotAnswerIsRecordedAsFailed) {
    Rig rig;
    rig.Clock(2025, 1, 2, 5, 1);
    // The terminal's ID is 2, so 7 gets no answer.
    CollectOutcome o = rig.Collect(7);  // nobody answers to 7
    EXPECT_FALSE(o.Ok());
    EXPECT_NE(o.Failure().find("result code 1"), std::string::npos) << o.Failure();
    EXPECT_EQ(rig.store.Clockings({}).size(), 0u);
    auto status = rig.store.Status();
    ASSERT_EQ(status.size(), 1u);
    // No download was ever recorded, so the status row has an empty last download.
    EXPECT_EQ(status[0].lastDownload, "");
    EXPECT_EQ(status[0].lastFailure, o.Failure());
    EXPECT_EQ(rig.terminal->Records().size(), 5u);
    EXPECT_NE(SummaryLine("door", o).find("failed: configuration read"), std::string::npos);
}

TEST(Collector, ABreakAfterABlockStoresAndRecordsNothing) {
    Rig rig;
    rig.Clock(2025, 1, 2, 20, 1);
    std::vector<int> seen;
    // Returning false after the first block breaks the collection off.
    rig.hooks.onBlock = [&](int received) {
        seen.push_back(received);
        return false;
    };
    CollectOutcome o = rig.Collect();
    EXPECT_EQ(o.end, CollectEnd::BrokenOff);
    EXPECT_FALSE(o.Ok());
    EXPECT_EQ(seen, std::vector<int>{8});
    EXPECT_TRUE(rig.store.Clockings({}).empty());
    EXPECT_TRUE(rig.store.RecentDownloads(5).empty());
    // A break is not recorded as a failure.
    EXPECT_EQ(rig.store.Status()[0].lastFailure, "");
    EXPECT_EQ(rig.terminal->Records().size(), 20u);

    // The next download takes them all, as if the broken one never ran.
    rig.hooks.onBlock = [&](int received) {
        seen.push_back(received);
        return true;
    };
    o = rig.Collect();
    EXPECT_EQ(o.stored, 20);
    // The first 8 comes from the broken round; the new round reports running totals of 8, 16 and
    // 20.
    EXPECT_EQ(seen, (std::vector<int>{8, 8, 16, 20}));
    EXPECT_TRUE(rig.terminal->Records().empty());
}

TEST(Collector, AFailedBlockIsAskedForAgainOnlyWhenTheDriverSaysSo) {
    struct Case {
        const char* name;
        bool retry;
        int stored;
    } cases[] = {{"asked again", true, 20}, {"given up", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.policy.retries = 0;  // the hook decides, not the count
        rig.Clock(2025, 1, 2, 20, 1);
        // Block 2's answer is dropped, so the hook is asked about block 2 only.
        rig.terminal->Faults().Add("drop:letter=I,at=2");
        std::vector<int> asked;
        rig.hooks.retryBlock = [&](int block) {
            asked.push_back(block);
            return c.retry;
        };
        CollectOutcome o = rig.Collect();
        EXPECT_EQ(asked, std::vector<int>{2});
        EXPECT_EQ(o.Ok(), c.retry) << o.Failure();
        EXPECT_EQ(o.stored, c.stored);
        EXPECT_EQ(rig.store.Clockings({}).size(), static_cast<size_t>(c.stored));
        EXPECT_EQ(rig.terminal->Records().empty(), c.retry);
    }
}

TEST(Collector, AnEraseTheDriverDeclinesLeavesTheRecordsToBeRecognised) {
    Rig rig;
    rig.Clock(2025, 1, 2, 12, 1);
    int asked = 0;
    // Declines the first erase and confirms every later one.
    rig.hooks.confirmErase = [&] { return ++asked > 1; };
    CollectOutcome o = rig.Collect();
    EXPECT_TRUE(o.Ok()) << o.Failure();
    EXPECT_NE(o.end, CollectEnd::Erased);
    // The erase was never asked for, so download 1 is held with NotAsked.
    EXPECT_EQ(rig.store.Held(1)->erase, EraseOutcome::NotAsked);
    EXPECT_EQ(rig.terminal->Records().size(), 12u);

    const auto all = rig.terminal->Records();
    o = rig.Collect();
    EXPECT_EQ(asked, 2);
    // All 12 are recognised as stored, so none is stored again, and this time the erase is
    // confirmed.
    EXPECT_EQ(o.stored, 0);
    EXPECT_EQ(o.end, CollectEnd::Erased);
    EXPECT_EQ(Stored(rig.store), all);
}

TEST(Collector, AnEraseTheStoreWithholdsLeavesTheRecordsAndSaysWhy) {
    // A store whose commit is not yet durable enough, found after the
    // download's commit or only after the erase's intent was committed.
    struct Withholding : SqliteStore {
        Withholding() : SqliteStore(":memory:") {}
        std::string WhyNotErase() override {
            // Withholds only on the call whose count equals withholdAt. With 2, the first call
            // returns empty, the second returns the reason, and later calls return empty again.
            return ++asked == withholdAt ? "replication is not synchronous" : "";
        }
        int asked = 0;
        int withholdAt = 0;
    };
    // 1 and 2 are the two points named above.
    for (int withholdAt : {1, 2}) {
        SCOPED_TRACE(withholdAt);
        Withholding store;
        store.withholdAt = withholdAt;
        Rig rig;
        rig.Clock(2025, 1, 2, 12, 1);
        const auto all = rig.terminal->Records();
        CollectOutcome o =
            CollectTerminal(*rig.control, store, {"door", "sim", 2}, rig.policy, rig.hooks);
        EXPECT_FALSE(o.Ok());
        EXPECT_NE(o.end, CollectEnd::Erased);
        // A withheld erase is its own end, not a failed erase, yet the outcome still counts as not
        // Ok.
        EXPECT_EQ(o.end, CollectEnd::EraseWithheld);
        EXPECT_EQ(o.stored, 12);
        EXPECT_EQ(rig.terminal->Records().size(), 12u);
        EXPECT_EQ(SummaryLine("door", o),
                  "door: 12 stored of 12, not erased (replication is not synchronous), drift +0 s");
        EXPECT_EQ(store.Status()[0].lastFailure, "not erased: replication is not synchronous");
        // Not sent, whatever was intended: nothing is stored twice.
        EXPECT_EQ(store.Held(1)->erase, EraseOutcome::NotErased);

        // The same store, now past its withholding call, lets the second round erase; the 12
        // records are recognised, so none is stored again or flagged.
        o = CollectTerminal(*rig.control, store, {"door", "sim", 2}, rig.policy, rig.hooks);
        EXPECT_TRUE(o.Ok()) << o.Failure();
        EXPECT_EQ(o.stored, 0);
        EXPECT_EQ(o.end, CollectEnd::Erased);
        EXPECT_EQ(Stored(store), all);
        EXPECT_TRUE(Stored(store, true).empty());
    }
}

TEST(Collector, ATerminalOwnedByAnotherCollectorIsLeftAlone) {
    // A store whose terminal another collector holds now.
    struct OwnedElsewhere : SqliteStore {
        OwnedElsewhere() : SqliteStore(":memory:") {}
        // Every claim is refused.
        bool ClaimTerminal(int64_t) override { return false; }
    } store;
    Rig rig;
    rig.Clock(2025, 1, 2, 5, 1);
    const uint64_t before = rig.line->NowMs();
    // Called without hooks, since nothing is exchanged with the terminal.
    CollectOutcome o = CollectTerminal(*rig.control, store, {"door", "sim", 2}, rig.policy);
    EXPECT_EQ(o.end, CollectEnd::Skipped);
    EXPECT_FALSE(o.Ok());
    EXPECT_EQ(rig.line->NowMs(), before) << "nothing is sent to a terminal owned elsewhere";
    EXPECT_EQ(rig.terminal->Records().size(), 5u);
    EXPECT_TRUE(store.Clockings({}).empty());
    EXPECT_EQ(SummaryLine("door", o),
              "door: skipped: another collector is collecting this terminal now (it owns it)");
}

}  // namespace
}  // namespace kelo::store::test
