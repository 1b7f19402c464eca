// The PostgreSQL store with a primary and a standby through failovers at
// every moment of a collection: the collector, in this process against a
// simulated terminal, stores on the store's URI (both hosts, primary
// first); the primary dies at the chosen moment and the standby is
// promoted; rounds go on against the new primary, with the old one coming
// back or not. Whatever the replication mode, no clocking may be lost or
// doubled, and each round must say what became of the terminal's records.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "PgReplicaPair.h"
#include "collector/Collector.h"
#include "link/KeloControl.h"
#include "link/PropertyBag.h"
#include "simulator/Clockings.h"
#include "simulator/SimulatedLine.h"
#include "simulator/Terminal.h"
#include "store/PgStore.h"

namespace kelo::store::test {

using namespace kelo::collector;
namespace {

using kelo::test::PgReplicaPair;
using Clock = std::chrono::steady_clock;

const int64_t kStart = sim::TerminalClock::CivilSeconds(2025, 3, 10, 9, 0, 0);

double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// One terminal on the in-process line, and every clocking it was given.
struct Site {
    Site() {
        sim::TerminalConfig config;
        config.ID = 2;
        terminal = std::make_shared<sim::Terminal>(config);
        terminal->SetBlockSize(8);
        terminal->Clock().Set(kStart, 0);
        auto owned = std::make_unique<sim::SimulatedLine>(terminal);
        line = owned.get();
        control = KeloControl::Create(nullptr, std::move(owned));
        MemoryPropertyBag bag;
        control->ReadProperties(bag);
        hooks.civilNow = [this] { return kStart + static_cast<int64_t>(line->NowMs() / 1000); };
    }

    void Clock(int count, uint64_t seed) {
        auto made = sim::GenerateClockings(static_cast<size_t>(count), 10,
                                           kStart - 86400 + static_cast<int64_t>(seed) * 600, seed);
        terminal->AddRecords(made);
        truth.insert(truth.end(), made.begin(), made.end());
    }

    std::shared_ptr<sim::Terminal> terminal;
    sim::SimulatedLine* line;
    std::shared_ptr<KeloControl> control;
    CollectPolicy policy{true, 60, 3, "Europe/Berlin"};
    CollectHooks hooks;
    std::vector<sim::Clocking> truth;
};

// What one round said, as `kelo collect --once` would: its exit status
// (0, or 4 for the store) and its line.
struct Round {
    int status = 0;
    std::string line;
    bool erased = false;
    double seconds = 0;
};

Round Collect(Site& site, const std::string& uri, const CollectHooks& hooks) {
    const Clock::time_point start = Clock::now();
    Round round;
    try {
        PgStore store(uri);
        const CollectOutcome o =
            CollectTerminal(*site.control, store, {"door", "sim", 2}, site.policy, hooks);
        round.line = SummaryLine("door", o);
        round.status = o.end == CollectEnd::EraseWithheld ? 4 : o.Ok() ? 0 : 1;
    } catch (const StoreError& e) {
        round.line = std::string("door: failed: store: ") + e.what();
        round.status = 4;
    }
    round.seconds = SecondsSince(start);
    // The terminal says, even where the store could not record it.
    round.erased = site.terminal->Records().empty();
    return round;
}

// The store of `node` against the truth: clockings not stored, stored
// beyond those made, and stored again flagged for review.
struct Tally {
    int missing = 0;
    int doubled = 0;
    int flagged = 0;
};

Tally Reconcile(const Site& site, const std::string& node) {
    std::map<std::tuple<std::string, int, std::string>, int> made;
    for (const sim::Clocking& c : site.truth) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:00", c.Year, c.Month, c.Day,
                      c.Hour, c.Minute);
        ++made[{c.Card, c.Key, stamp}];
    }
    Tally tally;
    PgStore store(PgReplicaPair::Uri(node));
    for (const StoredClocking& c : store.Clockings({})) {
        if (c.row.possibleRepeat) {
            ++tally.flagged;
            continue;
        }
        int& left = made[{c.row.record.card, c.row.record.key, c.row.timestamp}];
        if (left == 0) {
            ++tally.doubled;
        } else {
            --left;
        }
    }
    for (const auto& [key, left] : made) tally.missing += left;
    return tally;
}

// Starts a pair, or skips the test (fails it under CI) when it cannot run.
#define KELO_START_PAIR(pair, synchronous)                               \
    PgReplicaPair pair;                                                  \
    if (const std::string why = pair.Start(synchronous); !why.empty()) { \
        if (std::getenv("CI")) FAIL() << why;                            \
        GTEST_SKIP() << why;                                             \
    }

enum class Replication { Asynchronous, Synchronous, Cancelled };
enum class Moment { Download, Commit, BetweenCommitAndErase, AfterErase };

const char* Name(Replication r) {
    switch (r) {
        case Replication::Asynchronous:
            return "asynchronous";
        case Replication::Synchronous:
            return "synchronous";
        case Replication::Cancelled:
            return "synchronous, wait cancelled";
    }
    return "";
}

const char* Name(Moment m) {
    switch (m) {
        case Moment::Download:
            return "during the download";
        case Moment::Commit:
            return "at the commit";
        case Moment::BetweenCommitAndErase:
            return "between commit and erase";
        case Moment::AfterErase:
            return "after the erase was sent";
    }
    return "";
}

struct Case {
    Moment moment;
    bool oldPrimaryReturns;
    // What the round of the failover must say: a part of its line.
    const char* says;
    bool erased;  // that round erased the terminal
};

class Failover : public testing::TestWithParam<Replication> {};

// The primary dies at `moment` of the first round: how, for each mode.
//  - during the download: after the first block;
//  - at the commit: the standby does not get it (the primary's WAL sender
//    held); synchronous, the primary dies while the commit waits for the
//    standby; cancelled, the wait is cancelled (as an administrator would)
//    and the primary dies right away; asynchronous, the commit returns and
//    the primary dies before anything more is sent;
//  (in the cancelled mode the standby gets nothing of the download's commit
//  at any moment, every wait cancelled; asynchronous, it gets nothing either
//  where the primary dies after the round, a standby behind)
//  - between commit and erase: right after the commit returned;
//  - after the erase was sent: once the terminal acknowledged it, before
//    its outcome is recorded; where no erase is sent, after the round.
// The standby is promoted once the round is over. The rounds after it
// each bring new clockings.
TEST_P(Failover, LosesAndDoublesNothingAndSaysWhatHappened) {
    const Replication mode = GetParam();
    const bool synchronous = mode != Replication::Asynchronous;
    // What the rounds after the promotion say: the new primary has no
    // standby of its own yet.
    const char* kAlone = "not erased (replication is not synchronous)";
    const char* kLost = "door: failed: store: ";
    std::vector<Case> cases;
    for (bool returns : {false, true}) {
        switch (mode) {
            case Replication::Asynchronous:
                cases.push_back({Moment::Download, returns, kLost, false});
                cases.push_back({Moment::Commit, returns, kLost, false});
                cases.push_back({Moment::BetweenCommitAndErase, returns, kLost, false});
                cases.push_back(
                    {Moment::AfterErase, returns, "(replication is not synchronous)", false});
                break;
            case Replication::Synchronous:
                cases.push_back({Moment::Download, returns, kLost, false});
                cases.push_back(
                    {Moment::Commit, returns, "whether it was committed is not known", false});
                cases.push_back({Moment::BetweenCommitAndErase, returns, kLost, false});
                cases.push_back({Moment::AfterErase, returns, kLost, true});
                break;
            case Replication::Cancelled:
                cases.push_back({Moment::Download, returns, kLost, false});
                cases.push_back({Moment::Commit, returns, kLost, false});
                cases.push_back({Moment::BetweenCommitAndErase, returns, kLost, false});
                cases.push_back({Moment::AfterErase, returns,
                                 "wait for a synchronous standby ended early (canceling wait",
                                 false});
                break;
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Name(mode)) + ", " + Name(c.moment) +
                     (c.oldPrimaryReturns ? ", the old primary returns" : ""));
        KELO_START_PAIR(pair, synchronous);
        const std::string uri = pair.StoreUri();
        Site site;
        site.Clock(30, 1);

        {
            PgStore migrated(uri);  // the schema, before any WAL is held back
        }
        // The standby gets nothing from the last block on: the commit is
        // the primary's alone.
        const bool held = c.moment == Moment::Commit || mode == Replication::Cancelled ||
                          (mode == Replication::Asynchronous && c.moment == Moment::AfterErase);
        std::atomic<bool> roundOver{false};
        // Watches the primary for commits waiting on the standby: cancels
        // them (the cancelled mode), or kills the primary as the download's
        // commit waits (the synchronous mode, at the commit).
        std::thread watcher;
        if (synchronous && held)
            watcher = std::thread([&] {
                while (!roundOver) {
                    const std::string commit = PgReplicaPair::Sql(
                        pair.Primary(),
                        "SELECT count(*) FILTER (WHERE query = 'COMMIT') || ' ' || "
                        "count(CASE WHEN " +
                            std::string(mode == Replication::Cancelled ? "true" : "false") +
                            " THEN pg_cancel_backend(pid) END) "
                            "FROM pg_stat_activity WHERE wait_event = 'SyncRep'");
                    if (c.moment == Moment::Commit && commit.rfind("0 ", 0) != 0 &&
                        !commit.empty()) {
                        pair.KillPrimary();
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        bool failedOver = false;
        auto failover = [&] {
            if (failedOver) return;
            failedOver = true;
            pair.KillPrimary();
        };
        CollectHooks hooks = site.hooks;
        hooks.onBlock = [&](int received) {
            if (held && received == static_cast<int>(site.terminal->Records().size()))
                pair.HoldReplication(true);
            return true;
        };
        hooks.onStep = [&](CollectStep step) {
            const bool now =
                (c.moment == Moment::Download && step == CollectStep::BlockReceived) ||
                (c.moment == Moment::Commit && step == CollectStep::Committed &&
                 mode != Replication::Synchronous) ||
                (c.moment == Moment::BetweenCommitAndErase && step == CollectStep::Committed) ||
                (c.moment == Moment::AfterErase && step == CollectStep::EraseConfirmed);
            if (now) failover();
        };
        const Round first = Collect(site, uri, hooks);
        roundOver = true;
        if (watcher.joinable()) watcher.join();
        failover();  // where the moment never came: no erase was sent
        EXPECT_EQ(first.status, 4) << first.line;
        EXPECT_NE(first.line.find(c.says), std::string::npos) << first.line;
        EXPECT_EQ(first.erased, c.erased) << first.line;

        ASSERT_TRUE(pair.Promote()) << pair.LogTail(pair.Standby());
        const Clock::time_point promoted = Clock::now();
        site.Clock(5, 2);
        const Round second = Collect(site, uri, site.hooks);
        const double resumed = SecondsSince(promoted);
        EXPECT_EQ(second.status, 4) << second.line;
        EXPECT_NE(second.line.find(kAlone), std::string::npos) << second.line;

        std::string refused;
        if (c.oldPrimaryReturns) {
            ASSERT_TRUE(pair.RestartOldPrimary()) << pair.LogTail(pair.Primary());
            site.Clock(4, 3);
            const Round back = Collect(site, uri, site.hooks);
            refused = back.line;
            EXPECT_EQ(back.status, 4) << back.line;
            EXPECT_NE(back.line.find("refused: a primary on timeline 1, but this cluster has been "
                                     "on timeline 2: an old primary is back after a failover"),
                      std::string::npos)
                << back.line;
            pair.StopOldPrimary();  // fenced, as the site must
        }
        site.Clock(3, 4);
        const Round last = Collect(site, uri, site.hooks);
        EXPECT_NE(last.line.find(kAlone), std::string::npos) << last.line;

        const Tally tally = Reconcile(site, pair.Standby());
        EXPECT_EQ(tally.missing, 0);
        EXPECT_EQ(tally.doubled, 0);
        EXPECT_EQ(tally.flagged, 0);
        std::printf(
            "| %s | %s | %s | %s | exit %d | %s | missing %d, doubled %d, flagged %d of %zu | "
            "resumed %.2f s after promotion |\n",
            Name(mode), Name(c.moment), c.oldPrimaryReturns ? "returns, refused" : "stays down",
            first.line.c_str(), first.status, first.erased ? "erased" : "not erased", tally.missing,
            tally.doubled, tally.flagged, site.truth.size(), resumed);
        if (!refused.empty()) std::printf("|   | old primary back | %s |\n", refused.c_str());
    }
}

// The time-outs of these tests: a connection gives up on a host after 2 s
// (libpq's least), a statement after 1 s, and the cancel after 2 s more.
const char* kShortTimeOuts = "connect_timeout=2&options=-c%20statement_timeout%3D1000";
constexpr double kStatementBound = 1 + 2;
constexpr double kConnectBound = 2;
// What the machine may add, shared as it is with builds.
constexpr double kSlack = 1.5;

TEST(FailoverTimeOuts, AFrozenPrimaryCostsTheTimeOutsThenTheNextHostIsUsed) {
    KELO_START_PAIR(pair, false);
    const std::string uri = pair.StoreUri(kShortTimeOuts);
    { PgStore migrated(uri); }
    Site site;
    site.Clock(20, 1);
    // A collector at work when the primary freezes: the statement under way
    // is given up after its bound, and the round's terminal fails.
    Clock::time_point frozen;
    CollectHooks hooks = site.hooks;
    hooks.onStep = [&](CollectStep step) {
        if (step != CollectStep::Committed) return;
        pair.Signal(pair.Primary(), SIGSTOP);
        frozen = Clock::now();
    };
    const Round first = Collect(site, uri, hooks);
    const double waited = SecondsSince(frozen);
    EXPECT_EQ(first.status, 4);
    EXPECT_NE(first.line.find("no answer in 3 s (the server is frozen or cut off)"),
              std::string::npos)
        << first.line;
    EXPECT_FALSE(first.erased);
    EXPECT_LT(waited, kStatementBound + kSlack) << first.line;

    // The next collection, with the standby promoted: the frozen host costs
    // its connect_timeout, then the next host takes the round.
    ASSERT_TRUE(pair.Promote()) << pair.LogTail(pair.Standby());
    site.Clock(5, 2);
    const Round second = Collect(site, uri, site.hooks);
    // What the standby had of the first round is recognised.
    EXPECT_NE(second.line.find(" of 25, not erased (replication is not synchronous)"),
              std::string::npos)
        << second.line;
    EXPECT_LT(second.seconds, kConnectBound + kSlack) << second.line;
    const Tally tally = Reconcile(site, pair.Standby());
    EXPECT_EQ(tally.missing, 0);
    EXPECT_EQ(tally.doubled, 0);
    std::printf(
        "| frozen primary | in a round: given up after %.2f s | new round on the next host: "
        "%.2f s |\n",
        waited, second.seconds);
}

TEST(FailoverTimeOuts, ACommitNoStandbyConfirmsCostsItsBoundAndErasesNothing) {
    KELO_START_PAIR(pair, true);
    const std::string uri = pair.StoreUri(kShortTimeOuts);
    { PgStore migrated(uri); }
    Site site;
    site.Clock(10, 1);
    CollectHooks hooks = site.hooks;
    hooks.onBlock = [&](int received) {
        if (received == 10) pair.HoldReplication(true);
        return true;
    };
    const Round held = Collect(site, uri, hooks);
    EXPECT_EQ(held.status, 4);
    EXPECT_NE(held.line.find("10 stored of 10, not erased (the commit's wait for a synchronous "
                             "standby ended early (canceling wait for synchronous replication"),
              std::string::npos)
        << held.line;
    EXPECT_FALSE(held.erased);
    // Only the commit waits for the standby: what no erase depends on does
    // not.
    EXPECT_LT(held.seconds, kStatementBound + kSlack) << held.line;

    // With the standby back, the next round recognises what was committed
    // and erases.
    pair.HoldReplication(false);
    site.Clock(3, 2);
    const Round next = Collect(site, uri, site.hooks);
    EXPECT_EQ(next.status, 0) << next.line;
    EXPECT_NE(next.line.find("3 stored of 13, erased"), std::string::npos) << next.line;
    const Tally tally = Reconcile(site, pair.Primary());
    EXPECT_EQ(tally.missing, 0);
    EXPECT_EQ(tally.doubled, 0);
    EXPECT_EQ(tally.flagged, 0);
}

TEST(ReplicatedStore, ARoleThatCannotSeeTheStandbysErasesNothingAndSaysWhy) {
    KELO_START_PAIR(pair, true);
    { PgStore migrated(pair.StoreUri()); }
    PgReplicaPair::Sql(pair.Primary(),
                       "CREATE ROLE collector LOGIN; GRANT CREATE ON SCHEMA public TO collector; "
                       "GRANT ALL ON ALL TABLES IN SCHEMA public TO collector; "
                       "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO collector");
    std::string uri = pair.StoreUri();
    uri.replace(uri.find("kelo@"), 4, "collector");
    Site site;
    site.Clock(6, 1);
    const Round hidden = Collect(site, uri, site.hooks);
    EXPECT_EQ(hidden.status, 4);
    EXPECT_NE(hidden.line.find("not erased (the replication state cannot be read (the store's "
                               "role needs pg_read_all_stats))"),
              std::string::npos)
        << hidden.line;
    EXPECT_FALSE(hidden.erased);

    PgReplicaPair::Sql(pair.Primary(), "GRANT pg_read_all_stats TO collector");
    const Round seen = Collect(site, uri, site.hooks);
    EXPECT_EQ(seen.status, 0) << seen.line;
    EXPECT_TRUE(seen.erased) << seen.line;
    const Tally tally = Reconcile(site, pair.Primary());
    EXPECT_EQ(tally.missing, 0);
    EXPECT_EQ(tally.doubled, 0);
}

TEST(ReplicatedStore, APrimaryTheClusterLeftBehindIsNotErasedFrom) {
    // The standby is promoted between the commit and the erase while the
    // old primary lives on (frozen and woken, or cut off from the
    // failover's manager), and this process sees the new timeline.
    KELO_START_PAIR(pair, true);
    const std::string uri = pair.StoreUri();
    { PgStore migrated(uri); }
    Site site;
    site.Clock(8, 1);
    CollectHooks hooks = site.hooks;
    hooks.onStep = [&](CollectStep step) {
        if (step != CollectStep::Committed) return;
        ASSERT_TRUE(pair.Promote());
        PgStore promoted(PgReplicaPair::Uri(pair.Standby()));
        EXPECT_NE(promoted.Node().find(", primary, timeline 2"), std::string::npos);
    };
    const Round split = Collect(site, uri, hooks);
    EXPECT_EQ(split.status, 4);
    EXPECT_NE(split.line.find("8 stored of 8, not erased (the server's timeline is 1, the "
                              "commit's was 1 and the cluster's is 2: a failover came in between)"),
              std::string::npos)
        << split.line;
    EXPECT_FALSE(split.erased);
}

TEST(ReplicatedStore, ReadersReadAHotStandbyAndSayWhichNode) {
    KELO_START_PAIR(pair, true);
    Site site;
    site.Clock(7, 1);
    ASSERT_EQ(Collect(site, pair.StoreUri(), site.hooks).status, 0);
    // The standby has the commit the primary waited for; a reader there
    // writes nothing and says where it read.
    PgStore standby(PgReplicaPair::Uri(pair.Standby()), StoreAccess::ReadOnly);
    EXPECT_EQ(standby.Clockings({}).size(), 7u);
    EXPECT_EQ(standby.Status().size(), 1u);
    EXPECT_EQ(standby.Node().find(pair.Standby() + ":5432, standby, replayed up to "), 0u)
        << standby.Node();
    // The store's own URI reads from its first host that answers.
    PgStore any(pair.StoreUri(), StoreAccess::ReadOnly);
    EXPECT_EQ(any.Node().find(pair.Primary() + ":5432, primary, timeline 1"), 0u) << any.Node();
    pair.KillPrimary();
    PgStore after(pair.StoreUri(), StoreAccess::ReadOnly);
    EXPECT_EQ(after.Clockings({}).size(), 7u);
    EXPECT_NE(after.Node().find(", standby, "), std::string::npos) << after.Node();
}

INSTANTIATE_TEST_SUITE_P(Modes, Failover,
                         testing::Values(Replication::Asynchronous, Replication::Synchronous,
                                         Replication::Cancelled),
                         [](const testing::TestParamInfo<Replication>& info) {
                             switch (info.param) {
                                 case Replication::Asynchronous:
                                     return std::string("Asynchronous");
                                 case Replication::Synchronous:
                                     return std::string("Synchronous");
                                 case Replication::Cancelled:
                                     return std::string("SynchronousWaitCancelled");
                             }
                             return std::string();
                         });

}  // namespace
}  // namespace kelo::store::test
