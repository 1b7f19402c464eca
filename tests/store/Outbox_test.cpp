// Clocking ids and the destinations' outboxes in the store: ids that stay
// what they were through a migration, a second migration of the same file
// and the other backend's reads; clockings past a cursor in commit order
// (a download committed late, with a lower number, is never jumped over);
// a cursor that never moves back, parked clockings and each destination's
// figures.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <regex>

#include "Backends.h"
#include "store/ExactlyOnce.h"
#include "store/SqliteSchema.h"
#include "store/StableId.h"

namespace kelo::store::test {
namespace {

DownloadFacts FactsOn(int day) {
    const std::string d = (day < 10 ? "2025-03-0" : "2025-03-") + std::to_string(day);
    return {d + "T10:00:00", d + "T10:00:05", "UTC", {2025, 3, day}, 0};
}

void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

std::vector<std::string> IdsOf(const std::vector<OutboxClocking>& clockings) {
    std::vector<std::string> ids;
    for (const OutboxClocking& c : clockings) ids.push_back(c.clocking.id);
    return ids;
}

std::vector<std::string> Cards(const std::vector<OutboxClocking>& clockings) {
    std::vector<std::string> cards;
    for (const OutboxClocking& c : clockings) cards.push_back(c.clocking.row.record.card);
    return cards;
}

// A store of the schema before ids (version 2), with two downloads.
void WriteStoreBeforeIds(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    for (const Migration& m : SqliteMigrations())
        if (m.version <= 2) Exec(db, std::string(m.sql));
    Exec(db, R"sql(
CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY,
    applied TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
INSERT INTO schema_migrations(version) VALUES (1), (2);
INSERT INTO terminals VALUES (1, 'door', '/dev/ttyS0', 0);
INSERT INTO downloads(id, terminal_id, started, finished, time_zone, outcome, records,
    recognised, epoch, first_clocking, last_clocking) VALUES
    (1, 1, '2025-03-01T09:00:00', '2025-03-01T09:00:05', 'UTC', 'ok', 2, 0, 1,
     '2025-03-01T08:00:00', '2025-03-01T17:00:00'),
    (2, 1, '2025-03-02T09:00:00', '2025-03-02T09:00:07', 'UTC', 'ok', 3, 2, 1,
     '2025-03-02T08:00:00', '2025-03-02T08:00:00');
INSERT INTO clockings VALUES
    (1, 1, 1, '7', 0, '03/01', '08:00', '2025-03-01T08:00:00', 1, 0),
    (1, 1, 2, '8', 1, '03/01', '17:00', '2025-03-01T17:00:00', 1, 0),
    (1, 2, 3, '7', 0, '03/02', '08:00', '2025-03-02T08:00:00', 1, 0);
)sql");
    sqlite3_close(db);
}

TEST(ClockingIds, StoredClockingsKeepTheIdTheirDownloadGaveThroughMigrations) {
    ScratchDir dir;
    const std::string path = dir / "old.db";
    WriteStoreBeforeIds(path);
    std::filesystem::copy_file(path, dir / "copy.db");
    const std::vector<std::string> derived = {"1.20250301090005-1", "1.20250301090005-2",
                                              "2.20250302090007-3"};
    std::vector<std::string> firstIds;
    {
        SqliteStore store(path);
        EXPECT_EQ(IdsOf(store.ClockingsAfter({}, 100)), derived);
        for (const StoredClocking& c : store.Clockings({})) firstIds.push_back(c.id);
        EXPECT_EQ(firstIds, derived);
        // A new download: 32 random hexadecimal digits, then the position.
        Ingest(store, 1,
               {{"7", 0, "03/01", "08:00"},
                {"8", 1, "03/01", "17:00"},
                {"7", 0, "03/02", "08:00"},
                {"9", 0, "03/05", "07:00"}},
               FactsOn(5));
        auto all = store.ClockingsAfter({}, 100);
        ASSERT_EQ(all.size(), 4u);
        EXPECT_TRUE(std::regex_match(all[3].clocking.id, std::regex("[0-9a-f]{32}-4")))
            << all[3].clocking.id;
    }
    // The same file migrated again (a backup restored) gives the same ids.
    SqliteStore copy(dir / "copy.db");
    EXPECT_EQ(IdsOf(copy.ClockingsAfter({}, 100)), derived);
}

// A program from before ids, still running while a newer one migrated the
// file, writes downloads without an id or a place in the push order: readers
// derive the id, and the next commit gives it the same one and a place after
// every cursor read so far.
TEST(ClockingIds, ADownloadAnOlderProgramWroteIsPushedAfterwardsUnderItsDerivedId) {
    ScratchDir dir;
    const std::string path = dir / "a.db";
    SqliteStore store(path);
    const int64_t door = store.EnsureTerminal({"door", "l", 0});
    Ingest(store, door, {{"1", 0, "03/01", "08:00"}}, FactsOn(1));
    const OutboxPosition cursor = store.ClockingsAfter({}, 10).back().at;
    sqlite3* raw = nullptr;
    sqlite3_open(path.c_str(), &raw);
    Exec(raw, R"sql(
INSERT INTO downloads(id, terminal_id, started, finished, time_zone, outcome, records,
    recognised, epoch) VALUES (7, 1, '2025-03-02T09:00:00', '2025-03-02T09:00:05', 'UTC', 'ok',
    1, 0, 7);
INSERT INTO clockings VALUES (1, 7, 1, '2', 0, '03/02', '08:00', '2025-03-02T08:00:00', 1, 0);
)sql");
    sqlite3_close(raw);
    EXPECT_TRUE(store.ClockingsAfter({cursor}, 10).empty());
    EXPECT_EQ(store.Clockings({"2025-03-02", "2025-03-02", "", ""}).at(0).id, "7.20250302090005-1");
    const int64_t gate = store.EnsureTerminal({"gate", "l", 1});
    Ingest(store, gate, {{"3", 0, "03/03", "08:00"}}, FactsOn(3));
    const auto next = store.ClockingsAfter({cursor}, 10);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].clocking.id, "7.20250302090005-1");
    EXPECT_EQ(Cards(next), (std::vector<std::string>{"2", "3"}));
    // Its download does not say how many clockings it stored: the backlog
    // counts them.
    EXPECT_EQ(store.PushStatusOf("archive").pending, 3);
}

class Outbox : public ::testing::TestWithParam<BackendFactory> {};

TEST_P(Outbox, CursorsParkedClockingsAndFigures) {
    KELO_REQUIRE_BACKEND(GetParam());
    ScratchDir dir;
    auto store = GetParam().make(dir.path);
    const int64_t door = store->EnsureTerminal({"door", "l", 0});
    const int64_t gate = store->EnsureTerminal({"gate", "l", 1});
    Ingest(*store, door, {{"1", 0, "03/01", "08:00"}, {"2", 0, "03/01", "08:05"}}, FactsOn(1));
    Ingest(*store, gate, {{"3", 1, "03/01", "17:00"}}, FactsOn(2));
    Ingest(*store, door,
           {{"1", 0, "03/01", "08:00"}, {"2", 0, "03/01", "08:05"}, {"4", 0, "03/03", "08:00"}},
           FactsOn(3));
    auto all = store->ClockingsAfter({}, 100);
    EXPECT_EQ(Cards(all), (std::vector<std::string>{"1", "2", "3", "4"}));
    // The ids a reader sees are the outbox's.
    std::map<std::string, std::string> byId;
    for (const StoredClocking& c : store->Clockings({})) byId[c.id] = c.row.record.card;
    for (const OutboxClocking& c : all) EXPECT_EQ(byId[c.clocking.id], c.clocking.row.record.card);
    EXPECT_EQ(all[2].clocking.terminal, "gate");
    EXPECT_EQ(all[2].clocking.row.record.key, 1);
    EXPECT_EQ(all[2].stored, "2025-03-02T10:00:05");
    // In pieces: each piece begins where the last ended.
    EXPECT_EQ(Cards(store->ClockingsAfter({all[1].at}, 1)), std::vector<std::string>{"3"});

    PushStatus fresh = store->PushStatusOf("hr");
    EXPECT_EQ(fresh.pending, 4);
    EXPECT_EQ(fresh.oldestPending, "2025-03-01T10:00:05");
    EXPECT_EQ(fresh.lastSuccess, "");

    // "2" refused, the push stopped before "4" with an error.
    const ClockingRef two{all[1].clocking.download, 2};
    store->RecordPush(
        {"hr", all[2].at, {{two, "unknown employee"}}, {}, "2025-03-04T10:00:00", "HTTP 503"});
    EXPECT_EQ(store->PushCursor("hr").at, all[2].at);
    EXPECT_EQ(store->PushCursor("payroll"), OutboxCursor{});
    PushStatus failed = store->PushStatusOf("hr");
    EXPECT_EQ(failed.pending, 1);
    EXPECT_EQ(failed.parked, 1);
    EXPECT_EQ(failed.oldestPending, "2025-03-03T10:00:05");
    EXPECT_EQ(failed.lastError, "HTTP 503");
    EXPECT_EQ(failed.lastErrorAt, "2025-03-04T10:00:00");
    EXPECT_EQ(failed.failuresInARow, 1);
    auto parked = store->Parked("hr");
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(parked[0].clocking.clocking.id, all[1].clocking.id);
    EXPECT_EQ(parked[0].reason, "unknown employee");
    EXPECT_TRUE(store->Parked("payroll").empty());

    // A cursor never moves back (a slower pusher committing an older place).
    store->RecordPush({"hr", all[0].at, {}, {}, "2025-03-04T10:01:00", "timed out"});
    EXPECT_EQ(store->PushCursor("hr").at, all[2].at);
    EXPECT_EQ(store->PushStatusOf("hr").failuresInARow, 2);

    // Sent again and taken: out of the parking; the rest delivered.
    store->RecordPush({"hr", all[3].at, {}, {two}, "2025-03-04T11:00:00", ""});
    PushStatus done = store->PushStatusOf("hr");
    EXPECT_EQ(done.pending, 0);
    EXPECT_EQ(done.parked, 0);
    EXPECT_EQ(done.oldestPending, "");
    EXPECT_EQ(done.lastSuccess, "2025-03-04T11:00:00");
    EXPECT_EQ(done.lastError, "timed out");  // kept, with its time, for the status
    EXPECT_EQ(done.failuresInARow, 0);
    EXPECT_EQ(store->PushStatusOf("payroll").pending, 4);  // each destination its own
    // A cursor within a download: the rest of that one, and the later ones.
    store->RecordPush({"audit", all[0].at, {}, {}, "2025-03-04T11:00:00", ""});
    EXPECT_EQ(store->PushStatusOf("audit").pending, 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, Outbox, ::testing::ValuesIn(AllBackends()),
                         [](const auto& info) { return info.param.name; });

// Collectors commit side by side: a download numbered first but committed
// last (here by a program from before push sequences, which the next commit
// places) comes after a cursor read in between, never before it.
TEST(PgOutbox, ADownloadCommittedLateIsNotJumpedOver) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    const std::string uri = cluster->NewStore();
    PgStore store(uri);
    const int64_t door = store.EnsureTerminal({"door", "l", 0});
    std::unique_ptr<PGconn, void (*)(PGconn*)> raw(PQconnectdb(uri.c_str()), PQfinish);
    ASSERT_EQ(PQstatus(raw.get()), CONNECTION_OK);
    auto exec = [&](const std::string& sql) {
        std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(raw.get(), sql.c_str()), PQclear);
        ASSERT_TRUE(PQresultStatus(r.get()) == PGRES_COMMAND_OK ||
                    PQresultStatus(r.get()) == PGRES_TUPLES_OK)
            << PQerrorMessage(raw.get());
    };
    exec("BEGIN");
    exec(
        "INSERT INTO downloads(terminal_id, started, finished, time_zone, outcome, records, "
        "recognised, epoch) VALUES (" +
        std::to_string(door) +
        ", '2025-03-01T09:00:00', '2025-03-01T09:00:05', 'UTC', 'ok', 1, 0, 1)");
    exec(
        "INSERT INTO clockings SELECT terminal_id, id, 1, convert_to('late', 'UTF8'), 0, "
        "convert_to('03/01', 'UTF8'), convert_to('08:00', 'UTF8'), '2025-03-01T08:00:00', true, "
        "false FROM downloads WHERE started = '2025-03-01T09:00:00'");
    Ingest(store, store.EnsureTerminal({"gate", "l", 1}), {{"early", 0, "03/02", "08:00"}},
           FactsOn(2));
    const auto first = store.ClockingsAfter({}, 10);
    EXPECT_EQ(Cards(first), std::vector<std::string>{"early"});
    exec("COMMIT");
    Ingest(store, store.EnsureTerminal({"hall", "l", 2}), {{"next", 0, "03/03", "08:00"}},
           FactsOn(3));
    EXPECT_EQ(Cards(store.ClockingsAfter({first.back().at}, 10)),
              (std::vector<std::string>{"late", "next"}));
}

}  // namespace
}  // namespace kelo::store::test
