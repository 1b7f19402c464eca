// Possible repeats wait for review before they are pushed, against every
// backend: one undecided is held however often the outbox is read, a keep
// delivers it once (also when every cursor has long passed its download),
// a drop never; a change of mind neither loses nor doubles one. A store
// brought up to date from before this sends nothing again that its cursors
// had passed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "Backends.h"
#include "store/ExactlyOnce.h"
#include "store/OpenStore.h"

namespace kelo::store::test {
namespace {

DownloadFacts FactsOn(int day, std::optional<int> drift = 0) {
    const std::string d = "2025-03-0" + std::to_string(day);
    return {d + "T10:00:00", d + "T10:00:05", "UTC", {2025, 3, day}, drift};
}

// door: cards 7 and 8, an erase with no known outcome, then 7 and 8 again
// (flagged: the clock was not read) and 9; gate: card 5 after that.
struct FlaggedSite {
    explicit FlaggedSite(StoreBackend& store) {
        const int64_t door = store.EnsureTerminal({"door", "l", 0});
        const std::vector<TerminalRecord> held = {{"7", 0, "03/01", "08:00"},
                                                  {"8", 0, "03/01", "08:01"}};
        const int64_t first = Ingest(store, door, held, FactsOn(1)).download;
        store.RecordEraseIntent(first, "2025-03-01T10:00:06");
        std::vector<TerminalRecord> again = held;
        again.push_back({"9", 0, "03/02", "09:30"});
        Ingest(store, door, again, FactsOn(2, std::nullopt));
        Ingest(store, store.EnsureTerminal({"gate", "l", 1}), {{"5", 0, "03/03", "07:00"}},
               FactsOn(3));
        for (const StoredClocking& c : store.Clockings({}))
            (c.row.possibleRepeat ? flagged : plain).push_back(c.id);
    }
    std::vector<std::string> plain;    // 7, 8, 9, 5
    std::vector<std::string> flagged;  // the second 7 and 8
};

// A destination as a pusher drives it: everything past its cursor taken,
// the cursor moved past it.
std::vector<std::string> PushAll(StoreBackend& store, const std::string& destination) {
    std::vector<std::string> sent;
    const OutboxCursor cursor = store.PushCursor(destination);
    const auto batch = store.ClockingsAfter(cursor, 1000);
    for (const OutboxClocking& c : batch) sent.push_back(c.clocking.id);
    store.RecordPush({destination, batch.empty() ? cursor.at : batch.back().at, {}, {}, "t", ""});
    return sent;
}

Review Decision(const std::string& id, ReviewDecision decision) {
    return {*ParseClockingId(id), decision, "clerk", "hr", "2025-03-04T08:00:00"};
}

class HeldRepeats : public testing::TestWithParam<BackendFactory> {};

TEST_P(HeldRepeats, DeliveredOnceKeptNeverDropped) {
    enum class Step { Push, Keep0, Keep1, Drop0, Drop1 };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> delivered;  // of the flagged ones, each once
        int waiting;
    } cases[] = {
        {"undecided", {Step::Push, Step::Push}, {}, 2},
        {"kept after the cursor passed its download",
         {Step::Push, Step::Keep0, Step::Push, Step::Push},
         {0},
         1},
        {"kept before any push", {Step::Keep1, Step::Keep0, Step::Push}, {0, 1}, 0},
        {"dropped", {Step::Push, Step::Drop1, Step::Push}, {}, 1},
        {"kept twice", {Step::Push, Step::Keep0, Step::Push, Step::Keep0, Step::Push}, {0}, 1},
        {"kept, dropped before a push, kept again",
         {Step::Push, Step::Keep0, Step::Drop0, Step::Push, Step::Keep0, Step::Push},
         {0},
         1},
        {"dropped, then kept",
         {Step::Push, Step::Drop0, Step::Push, Step::Keep0, Step::Push},
         {0},
         1},
        {"kept and dropped before any push", {Step::Keep0, Step::Drop0, Step::Push}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KELO_REQUIRE_BACKEND(GetParam());
        ScratchDir dir;
        auto store = GetParam().make(dir.path);
        const FlaggedSite site(*store);
        std::map<std::string, int> times;
        for (Step step : c.steps) {
            if (step == Step::Push) {
                for (const std::string& id : PushAll(*store, "hr")) ++times[id];
                continue;
            }
            const bool keep = step == Step::Keep0 || step == Step::Keep1;
            const std::string& id =
                site.flagged[step == Step::Keep0 || step == Step::Drop0 ? 0 : 1];
            ASSERT_TRUE(
                store
                    ->AddReviews({Decision(id, keep ? ReviewDecision::Keep : ReviewDecision::Drop)})
                    .empty());
        }
        std::map<std::string, int> want;
        for (const std::string& id : site.plain) want[id] = 1;
        for (int i : c.delivered) want[site.flagged[static_cast<size_t>(i)]] = 1;
        EXPECT_EQ(times, want);
        const PushStatus status = store->PushStatusOf("hr");
        EXPECT_EQ(status.pending, 0);
        EXPECT_EQ(status.waitingForReview, c.waiting);
        EXPECT_TRUE(PushAll(*store, "hr").empty());
    }
}

// A keep is pending until pushed, from when it was kept; a destination
// begun later takes it in its place.
TEST_P(HeldRepeats, AKeepIsPendingFromWhenItWasKept) {
    KELO_REQUIRE_BACKEND(GetParam());
    ScratchDir dir;
    auto store = GetParam().make(dir.path);
    const FlaggedSite site(*store);
    PushAll(*store, "hr");
    PushStatus status = store->PushStatusOf("hr");
    EXPECT_EQ(status.pending, 0);
    EXPECT_EQ(status.oldestPending, "");
    EXPECT_EQ(status.waitingForReview, 2);

    Review keep = Decision(site.flagged[1], ReviewDecision::Keep);
    keep.at = "2025-03-09T12:00:00";
    ASSERT_TRUE(store->AddReviews({keep}).empty());
    status = store->PushStatusOf("hr");
    EXPECT_EQ(status.pending, 1);
    EXPECT_EQ(status.oldestPending, "2025-03-09T12:00:00");
    EXPECT_EQ(status.waitingForReview, 1);
    const auto next = store->ClockingsAfter(store->PushCursor("hr"), 10);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].clocking.id, site.flagged[1]);
    EXPECT_FALSE(next[0].clocking.row.possibleRepeat);
    EXPECT_EQ(next[0].stored, "2025-03-09T12:00:00");

    // After every clocking stored before the keep, before every one after.
    Ingest(*store, store->EnsureTerminal({"hall", "l", 2}), {{"4", 0, "03/09", "07:00"}},
           FactsOn(9));
    const std::vector<std::string> fresh = PushAll(*store, "payroll");
    ASSERT_EQ(fresh.size(), 6u);
    EXPECT_EQ(fresh[4], site.flagged[1]);
    EXPECT_EQ(store->Clockings({"2025-03-09", "", "", ""}).at(0).id, fresh[5]);
    EXPECT_EQ(store->PushStatusOf("payroll").pending, 0);
}

// Before possible repeats waited, they were pushed with the rest. The
// step that brings such a store up to date sends none of them again to a
// cursor that had passed them, kept or not, and holds those it had not.
TEST(HeldRepeatsMigration, NothingACursorPassedIsSentAgain) {
    const char* undo =
        "DROP INDEX reviews_push_sequence; ALTER TABLE reviews DROP COLUMN push_sequence; "
        "ALTER TABLE push_cursors DROP COLUMN repeats_sequence; "
        "ALTER TABLE push_cursors DROP COLUMN repeats_position; "
        "DELETE FROM schema_migrations WHERE version = 8;";
    for (const BackendFactory& backend : AllBackends()) {
        if (backend.name == "SqliteMemory") continue;
        SCOPED_TRACE(backend.name);
        KELO_REQUIRE_BACKEND(backend);
        ScratchDir dir;
        std::string where = dir / "attendance.db";
        std::string schema;
        if (backend.needsServer) {
            where = kelo::test::PgCluster::Shared(nullptr)->NewStore();
            schema = where.substr(where.rfind("%3D") + 3);
        }
        FlaggedSite site(*OpenStore(where));
        {
            auto store = OpenStore(where);
            ASSERT_TRUE(
                store->AddReviews({Decision(site.flagged[0], ReviewDecision::Keep)}).empty());
            // hr had gone past the door's second download, late only past its first.
            const auto all = store->ClockingsAfter({}, 100);
            store->RecordPush({"hr", all[2].at, {}, {}, "t", ""});
            store->RecordPush({"late", all[1].at, {}, {}, "t", ""});
        }
        if (backend.needsServer) {
            kelo::test::PgCluster::Shared(nullptr)->Admin("SET search_path = " + schema + "; " +
                                                          undo);
        } else {
            sqlite3* db = nullptr;
            sqlite3_open(where.c_str(), &db);
            ASSERT_EQ(sqlite3_exec(db, undo, nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(db);
            sqlite3_close(db);
        }
        auto store = OpenStore(where);
        EXPECT_EQ(PushAll(*store, "hr"), std::vector<std::string>{site.plain[3]});
        EXPECT_EQ(store->PushStatusOf("hr").waitingForReview, 0);
        EXPECT_EQ(PushAll(*store, "late"),
                  (std::vector<std::string>{site.plain[2], site.plain[3], site.flagged[0]}));
        EXPECT_EQ(store->PushStatusOf("late").waitingForReview, 1);
        ASSERT_TRUE(store->AddReviews({Decision(site.flagged[1], ReviewDecision::Keep)}).empty());
        EXPECT_EQ(PushAll(*store, "hr"), std::vector<std::string>{});
        EXPECT_EQ(PushAll(*store, "late"), std::vector<std::string>{site.flagged[1]});
        EXPECT_EQ(PushAll(*store, "fresh").size(), 6u);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, HeldRepeats, testing::ValuesIn(AllBackends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelo::store::test
