// The SQLite file itself: made from nothing, reopened, migrated from the
// first schema with its rows, refused when it is newer than the program or
// not a store, never half-written, and read by period through its index;
// terminals claimed by one collector at a time, readers that change nothing,
// and files no wider than needed, never taken from someone else.

#include "store/SqliteStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Backends.h"
#include "PeriodCut.h"
#include "store/ExactlyOnce.h"
#include "store/OpenStore.h"
#include "store/SqliteSchema.h"
#include "store/SqliteStatements.h"

namespace kelo::store::test {
namespace {

DownloadFacts Facts() {
    return {"2025-03-02T10:00:00", "2025-03-02T10:00:05", "UTC", {2025, 3, 2}, 0};
}

// The file as any SQLite program sees it, without the store around it.
using RawFile = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

RawFile OpenRaw(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    return RawFile(db, sqlite3_close);
}

// A new store's file, opened raw.
RawFile NewStoreFile(const std::string& path) {
    { SqliteStore store(path); }
    return OpenRaw(path);
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    return all.str();
}

void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << text << "\n" << sql;
}

TEST(SqliteStore, MigratesAnEmptyFileAndKeepsItsData) {
    ScratchDir dir;
    const std::string path = dir / "attendance.db";
    {
        std::ofstream touch(path);  // an empty file, as a package might leave it
    }
    {
        SqliteStore store(path);
        EXPECT_EQ(store.SchemaVersion(), SqliteStore::LatestSchemaVersion());
        const int64_t t = store.EnsureTerminal({"door", "/dev/ttyS0", 0});
        Ingest(store, t, {{"1", 0, "03/01", "08:00"}}, Facts());
        // Written ahead: the log beside the file holds the commit.
        EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
    }
    SqliteStore again(path);
    EXPECT_EQ(again.SchemaVersion(), SqliteStore::LatestSchemaVersion());
    EXPECT_EQ(again.Clockings({}).size(), 1u);
    // The terminal is found by its name; its line and number follow it.
    const int64_t moved = again.EnsureTerminal({"door", "tcp://10.0.0.9:4001", 4});
    auto status = again.Status();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].key.line, "tcp://10.0.0.9:4001");
    EXPECT_EQ(status[0].key.number, 4);
    EXPECT_EQ(Ingest(again, moved, {{"1", 0, "03/01", "08:00"}}, Facts()).stored, 0);
}

// A file the first release wrote: a terminal erased after its first
// download, then downloaded twice without an erase, one clocking with an
// unreadable date, and a failed download.
TEST(SqliteStore, AFileOfTheFirstSchemaMigratesWithItsRows) {
    ScratchDir dir;
    const std::string path = dir / "old.db";
    {
        RawFile file = OpenRaw(path);
        sqlite3* db = file.get();
        Exec(db, "PRAGMA journal_mode = WAL");
        Exec(db, std::string(SqliteMigrations().front().sql));
        Exec(db, R"sql(
CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY,
    applied TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
INSERT INTO schema_migrations(version) VALUES (1);
INSERT INTO terminals VALUES (1, 'door', '/dev/ttyS0', 0), (2, 'gate', '/dev/ttyS1', 1);
INSERT INTO downloads(id, terminal_id, started, finished, time_zone, outcome, records,
    recognised, epoch, erase_requested, erased, erase_finished) VALUES
    (1, 1, '2025-03-01T09:00:00', '2025-03-01T09:00:05', 'UTC', 'ok', 2, 0, 1,
     '2025-03-01T09:00:06', 1, '2025-03-01T09:00:07'),
    (2, 2, '2025-03-02T09:00:00', '2025-03-02T09:00:05', 'UTC', 'failed', 0, 0, 2,
     NULL, NULL, NULL),
    (3, 1, '2025-03-03T09:00:00', '2025-03-03T09:00:05', 'UTC', 'ok', 2, 0, 3,
     NULL, NULL, NULL),
    (4, 1, '2025-03-04T09:00:00', '2025-03-04T09:00:05', 'UTC', 'ok', 3, 2, 3,
     NULL, NULL, NULL);
INSERT INTO clockings VALUES
    (1, 1, 1, '7', 0, '03/01', '08:00', '2025-03-01T08:00:00', 1, 0),
    (1, 1, 2, '8', 1, '03/01', '17:00', '2025-03-01T17:00:00', 1, 0),
    (1, 3, 1, '7', 0, '03/03', '08:00', '2025-03-03T08:00:00', 1, 0),
    (1, 3, 2, '9', 0, '13/45', '08:01', NULL, 0, 0),
    (1, 4, 3, '7', 1, '03/04', '16:00', '2025-03-04T16:00:00', 1, 0);
)sql");
    }
    SqliteStore store(path);
    EXPECT_EQ(store.SchemaVersion(), SqliteStore::LatestSchemaVersion());
    auto all = store.Clockings({});
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].row.record.date, "13/45");  // unreadable: first
    EXPECT_EQ(all[4].row.timestamp, "2025-03-04T16:00:00");
    EXPECT_EQ(all[4].download, 4);
    EXPECT_EQ(all[4].row.position, 3);
    // The periods of the downloads made before are known too.
    struct Case {
        ClockingFilter filter;
        size_t want;
    } cases[] = {
        {{"2025-03-01", "2025-03-01", "", ""}, 2},
        {{"2025-03-03", "", "", ""}, 2},
        {{"", "2025-03-03", "", ""}, 3},
        {{"2025-03-02", "2025-03-02", "", ""}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.from + ".." + c.filter.to);
        EXPECT_EQ(store.Clockings(c.filter).size(), c.want);
    }
    // The run the terminal still holds is recognised: only what follows is new.
    IngestResult next =
        Ingest(store, 1,
               {{"7", 0, "03/03", "08:00"},
                {"9", 0, "13/45", "08:01"},
                {"7", 1, "03/04", "16:00"},
                {"8", 0, "03/05", "08:00"}},
               {"2025-03-05T09:00:00", "2025-03-05T09:00:05", "UTC", {2025, 3, 5}, 0});
    EXPECT_EQ(next.stored, 1);
    EXPECT_EQ(store.Clockings({"2025-03-05", "2025-03-05", "door", ""}).size(), 1u);
    EXPECT_EQ(store.Status()[0].clockings, 6);
    // A program of the first schema still running writes on as it did: its
    // download has no period, and a period read still finds its clockings.
    Exec(OpenRaw(path).get(), R"sql(
INSERT INTO downloads(id, terminal_id, started, finished, time_zone, outcome, records,
    recognised, epoch) VALUES
    (9, 2, '2025-03-06T09:00:00', '2025-03-06T09:00:05', 'UTC', 'ok', 1, 0, 9);
INSERT INTO clockings(terminal_id, download_id, position, card, function_key, terminal_date,
    terminal_time, timestamp, year_inferred, possible_repeat) VALUES
    (2, 9, 1, '5', 0, '03/06', '07:00', '2025-03-06T07:00:00', 1, 0);
)sql");
    EXPECT_EQ(store.Clockings({"2025-03-06", "2025-03-06", "", ""}).size(), 1u);
    EXPECT_EQ(store.Clockings({"2025-03-06", "", "", ""}).size(), 1u);
    EXPECT_EQ(store.Clockings({"", "2025-03-05", "", ""}).size(), 5u);
    // Nor does it note how many clockings its download stored: the status
    // counts them.
    EXPECT_EQ(store.Status()[1].clockings, 1);
}

// A period is read download by download and merged into the readers' order:
// it hands over what the whole store, in that order and cut to the period,
// does. Downloads that overlap (one left uncollected over a night, three
// terminals stamping one minute), a clock set back within a download, a
// program from before the downloads' periods, a download of nothing,
// possible repeats dropped, kept and undecided, the period's last second.
TEST(SqliteStore, APeriodReadIsTheWholeStoreCutToThePeriod) {
    ScratchDir dir;
    const std::string path = dir / "a.db";
    Exec(NewStoreFile(path).get(), R"sql(
INSERT INTO terminals VALUES (1, 'door', 'l0', 0), (2, 'gate', 'l1', 1), (3, 'Annex', 'l2', 2);
INSERT INTO downloads(id, terminal_id, started, finished, time_zone, outcome, records,
    recognised, epoch, first_clocking, last_clocking, push_sequence) VALUES
    (1, 1, '2025-03-02T09:00:00', '2025-03-02T09:00:05', 'UTC', 'ok', 3, 0, 1,
     '2025-03-01T08:00:00', '2025-03-02T08:00:00', 1),
    (2, 2, '2025-03-01T09:00:00', '2025-03-01T09:00:05', 'UTC', 'ok', 2, 0, 2,
     '2025-03-01T08:00:00', '2025-03-01T08:30:00', 2),
    (3, 3, '2025-03-01T09:00:00', '2025-03-01T09:00:05', 'Europe/Berlin', 'ok', 1, 0, 3,
     '2025-03-01T08:00:00', '2025-03-01T08:00:00', 3),
    (4, 1, '2025-03-03T11:00:00', '2025-03-03T11:00:05', 'UTC', 'ok', 2, 0, 4,
     '2025-03-03T09:00:00', '2025-03-03T10:00:00', 4),
    (5, 2, '2025-03-02T09:00:00', '2025-03-02T09:00:05', 'UTC', 'ok', 3, 0, 5, NULL, NULL, 5),
    (6, 1, '2025-04-01T01:00:00', '2025-04-01T01:00:05', 'UTC', 'ok', 3, 0, 6,
     '2025-03-31T22:00:00', '2025-04-01T00:00:00', 6),
    (7, 2, '2025-03-02T09:00:00', '2025-03-02T09:00:05', 'UTC', 'ok', 3, 3, 5,
     '2025-03-02T08:00:00', '2025-03-02T08:10:00', 7),
    (8, 3, '2025-03-02T09:00:00', '2025-03-02T09:00:05', 'UTC', 'ok', 0, 0, 8, '', '', 8);
INSERT INTO clockings VALUES
    (1, 1, 1, '7', 1, '03/01', '08:00', '2025-03-01T08:00:00', 1, 0),
    (1, 1, 2, '8', 1, '03/01', '09:00', '2025-03-01T09:00:00', 1, 0),
    (1, 1, 3, '7', 2, '03/02', '08:00', '2025-03-02T08:00:00', 1, 0),
    (2, 2, 1, '9', 1, '03/01', '08:00', '2025-03-01T08:00:00', 1, 0),
    (2, 2, 2, '7', 2, '03/01', '08:30', '2025-03-01T08:30:00', 1, 0),
    (3, 3, 1, '5', 1, '03/01', '08:00', '2025-03-01T08:00:00', 1, 0),
    (1, 4, 1, '7', 1, '03/03', '10:00', '2025-03-03T10:00:00', 1, 0),
    (1, 4, 2, '8', 2, '03/03', '09:00', '2025-03-03T09:00:00', 1, 0),
    (2, 5, 1, '6', 1, '03/02', '07:00', '2025-03-02T07:00:00', 1, 0),
    (2, 5, 2, '6', 2, '02/28', '23:59', '2025-02-28T23:59:00', 1, 0),
    (2, 5, 3, '6', 1, '13/45', '07:00', NULL, 0, 0),
    (1, 6, 1, '7', 1, '03/31', '22:00', '2025-03-31T22:00:00', 1, 0),
    (1, 6, 2, '7', 2, '03/31', '23:59', '2025-03-31T23:59:59', 1, 0),
    (1, 6, 3, '8', 1, '04/01', '00:00', '2025-04-01T00:00:00', 1, 0),
    (2, 7, 1, '9', 1, '03/02', '08:00', '2025-03-02T08:00:00', 1, 1),
    (2, 7, 2, '9', 2, '03/02', '08:05', '2025-03-02T08:05:00', 1, 1),
    (2, 7, 3, '9', 1, '03/02', '08:10', '2025-03-02T08:10:00', 1, 1);
INSERT INTO reviews(download_id, position, decision, decided_by, account, decided_at) VALUES
    (7, 1, 'drop', 'Ann', 'ann', '2025-03-03T08:00:00'),
    (7, 2, 'drop', 'Ann', 'ann', '2025-03-03T08:00:00'),
    (7, 2, 'keep', 'Ann', 'ann', '2025-03-03T08:01:00');
)sql");
    SqliteStore store(path, StoreAccess::ReadOnly);
    const ClockingFilter filters[] = {
        {"2025-03-01", "2025-03-31", "", ""},
        {"2025-03-02", "2025-03-02", "", ""},
        {"2025-03-01", "", "", ""},
        {"", "2025-03-01", "", ""},
        {"2025-02-28", "2025-02-28", "", ""},
        {"2025-04-01", "2025-04-01", "", ""},
        {"2025-03-01", "2025-03-31", "door", ""},
        {"2025-03-01", "2025-03-31", "", "7"},
    };
    for (const ClockingFilter& f : filters) {
        SCOPED_TRACE(f.from + ".." + f.to + " " + f.terminal + " " + f.card);
        EXPECT_EQ(Described(store.Clockings(f)), Described(CutToPeriod(store.Clockings({}), f)));
    }
    EXPECT_EQ(store.Clockings({"2025-03-01", "2025-03-31", "", ""}).size(), 13u);
}

// A period read goes through the downloads' periods, never through every
// clocking in the store, and lists the downloads from an index alone.
TEST(SqliteStore, APeriodIsReadWithoutScanningEveryClocking) {
    ScratchDir dir;
    RawFile file = NewStoreFile(dir / "a.db");
    const ClockingFilter filters[] = {
        {"2025-03-01", "2025-03-31", "", ""},
        {"2025-03-01", "", "door", ""},
        {"", "2025-03-31", "", "7"},
    };
    for (const ClockingFilter& f : filters) {
        SCOPED_TRACE(f.from + ".." + f.to);
        sqlite3_stmt* plan = nullptr;
        std::string steps;
        for (const std::string& query :
             {sqlite::PeriodDownloadsQuery(f, true, !f.to.empty()),
              sqlite::PeriodDownloadsQuery(f, false, false),
              std::string(sqlite::kLongestDownloadSpan), sqlite::PeriodClockingsQuery(f)}) {
            const std::string sql = "EXPLAIN QUERY PLAN " + query;
            ASSERT_EQ(sqlite3_prepare_v2(file.get(), sql.c_str(), -1, &plan, nullptr), SQLITE_OK)
                << sqlite3_errmsg(file.get());
            while (sqlite3_step(plan) == SQLITE_ROW)
                steps +=
                    reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)) + std::string("\n");
            sqlite3_finalize(plan);
        }
        EXPECT_EQ(steps.find("SCAN c"), std::string::npos) << steps;
        EXPECT_EQ(steps.find("SCAN d\n"), std::string::npos) << steps;
        EXPECT_EQ(steps.find("SCAN downloads\n"), std::string::npos) << steps;
        EXPECT_NE(steps.find("INDEX downloads_span"), std::string::npos) << steps;
        EXPECT_NE(steps.find("SEARCH c USING PRIMARY KEY (download_id>? AND download_id<?)"),
                  std::string::npos)
            << steps;
        EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
        EXPECT_NE(steps.find("COVERING INDEX downloads_period (last_clocking>?"), std::string::npos)
            << steps;
        // A last day bounds the downloads listed by the longest span too.
        if (!f.to.empty()) {
            EXPECT_NE(steps.find("(last_clocking>? AND last_clocking<?)"), std::string::npos)
                << steps;
        }
        EXPECT_NE(steps.find("INDEX downloads_unknown_period"), std::string::npos) << steps;
    }
}

// What the terminals' page asks on every view, on a store of a year with a
// download every 15 minutes per terminal: no table is read whole but the
// terminals; a terminal's or a backlog's clockings are counted from the
// downloads that stored any, through their index, never by reading each
// clocking; of the clockings, only the flagged ones are read whole.
TEST(SqliteStore, StatusQueriesReadNoTableWhole) {
    ScratchDir dir;
    RawFile file = NewStoreFile(dir / "a.db");
    struct Case {
        const char* name;
        std::string sql;
        std::vector<const char*> uses;  // steps the plan must have
        std::vector<const char*> never;
    } cases[] = {
        {"status",
         sqlite::Shared().status,
         {"downloads_stored (terminal_id=?)", "downloads_outcome (terminal_id=? AND outcome=?)"},
         {"SEARCH c USING PRIMARY KEY"}},
        {"recent downloads",
         sqlite::Shared().recentDownloads,
         {"downloads_terminal (terminal_id=?)"},
         {}},
        {"pending",
         sqlite::Outbox().pending,
         {"downloads_push_stored (push_sequence>?)",
          "SEARCH c USING PRIMARY KEY (download_id=? AND position>?)"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sqlite3_stmt* plan = nullptr;
        const std::string sql = "EXPLAIN QUERY PLAN " + c.sql;
        ASSERT_EQ(sqlite3_prepare_v2(file.get(), sql.c_str(), -1, &plan, nullptr), SQLITE_OK)
            << sqlite3_errmsg(file.get());
        std::string steps;
        while (sqlite3_step(plan) == SQLITE_ROW) {
            const std::string step = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
            steps += step + "\n";
            if (step.rfind("SCAN ", 0) == 0) {
                EXPECT_TRUE(step.rfind("SCAN t ", 0) == 0 || step == "SCAN CONSTANT ROW" ||
                            step.find("clockings_flagged") != std::string::npos)
                    << step;
            }
        }
        sqlite3_finalize(plan);
        for (const char* step : c.never) EXPECT_EQ(steps.find(step), std::string::npos) << steps;
        for (const char* use : c.uses) EXPECT_NE(steps.find(use), std::string::npos) << steps;
    }
}

TEST(SqliteStore, RefusesWhatItCannotUse) {
    ScratchDir dir;
    struct Case {
        const char* name;
        std::string path;
        std::function<void()> prepare;
        const char* message;
    } cases[] = {
        {"NotADatabase", dir / "text.db",
         [&] { std::ofstream(dir / "text.db") << "front-door 08:30\n"; }, "not a database"},
        {"FolderMissing", dir / "no/such/folder/a.db", [] {}, "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        try {
            SqliteStore store(c.path);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
    }
}

TEST(SqliteStore, RefusesAStoreOfANewerSchema) {
    ScratchDir dir;
    const std::string path = dir / "a.db";
    // What a later program's migration leaves behind.
    {
        RawFile file = NewStoreFile(path);
        Exec(file.get(), "INSERT INTO schema_migrations(version) VALUES (" +
                             std::to_string(SqliteStore::LatestSchemaVersion() + 1) + ")");
    }
    try {
        SqliteStore store(path);
        ADD_FAILURE() << "opened";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
    }
}

// Rows go in many to a statement and the rest one by one: a row that fails
// in either undoes the rows of the statements before it too.
TEST(SqliteStore, ADownloadIsCommittedWholeOrNotAtAll) {
    struct Case {
        const char* name;
        int rows;
        int repeated;  // this row takes the place of the one before it
    } cases[] = {
        {"OneByOne", 2, 2},
        {"ManyToAStatement", 300, 150},
        {"AfterManyToAStatement", 300, 299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        SqliteStore store(dir / "a.db");
        const int64_t t = store.EnsureTerminal({"door", "l", 0});
        NewDownload broken;
        broken.terminal = t;
        broken.started = broken.finished = "2025-03-02T10:00:00";
        broken.delivered = c.rows;
        for (int i = 1; i <= c.rows; ++i)
            broken.clockings.push_back({i == c.repeated ? i - 1 : i,
                                        {"1", 0, "03/01", "08:00"},
                                        "2025-03-01T08:00:00",
                                        true,
                                        false});
        EXPECT_THROW(store.CommitDownload(broken), StoreError);
        EXPECT_EQ(store.Clockings({}).size(), 0u);
        EXPECT_FALSE(store.Held(t).has_value());
        // The store goes on working.
        EXPECT_EQ(Ingest(store, t, {{"1", 0, "03/01", "08:00"}}, Facts()).stored, 1);
    }
}

// Collectors that share the file own a terminal one at a time, as on
// PostgreSQL; a store that closes (or a program that dies) lets go.
TEST(SqliteStore, ATerminalIsOwnedByOneConnectionAtATime) {
    ScratchDir dir;
    const std::string path = dir / "a.db";
    auto a = std::make_unique<SqliteStore>(path);
    SqliteStore b(path);
    const int64_t door = a->EnsureTerminal({"door", "l1", 1});
    const int64_t gate = b.EnsureTerminal({"gate", "l1", 2});
    ExpectOneOwnerAtATime(*a, b, door, gate);
    a.reset();
    EXPECT_TRUE(b.ClaimTerminal(door));
    // The claims file is no more open than the store.
    EXPECT_EQ(std::filesystem::status(path + "-claims").permissions(),
              std::filesystem::status(path).permissions());

    // A private store has no one to share with.
    SqliteStore memory(":memory:");
    EXPECT_TRUE(memory.ClaimTerminal(memory.EnsureTerminal({"door", "l1", 1})));
}

// A reader opens what is there and changes nothing: it neither makes a
// store nor migrates one, and it refuses to write.
TEST(SqliteStore, AReaderChangesNothing) {
    ScratchDir dir;
    {
        SqliteStore current(dir / "current.db");
        Ingest(current, current.EnsureTerminal({"door", "l", 0}), {{"7", 0, "03/01", "08:00"}},
               Facts());
    }
    {
        RawFile old = OpenRaw(dir / "old.db");
        Exec(old.get(), std::string(SqliteMigrations().front().sql));
        Exec(old.get(),
             "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied TEXT); "
             "INSERT INTO schema_migrations(version) VALUES (1)");
    }
    std::ofstream(dir / "empty.db").close();
    std::ofstream(dir / "text.db") << "front-door 08:30\n";
    struct Case {
        const char* name;
        const char* message;  // "" when it opens
    } cases[] = {
        {"current.db", ""},
        {"missing.db", "no store here"},
        {"empty.db", "holds no attendance store yet (kelo collect makes it)"},
        {"old.db", "schema is version 1 and this kelo reads version"},
        {"text.db", "not a database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        const bool existed = std::filesystem::exists(path);
        const std::string before = existed ? ReadAll(path) : "";
        try {
            SqliteStore reader(path, StoreAccess::ReadOnly);
            EXPECT_STREQ(c.message, "") << "opened";
            EXPECT_EQ(reader.Clockings({}).size(), 1u);
            EXPECT_EQ(reader.TerminalNames(), std::vector<std::string>{"door"});
            EXPECT_THROW(reader.EnsureTerminal({"gate", "l", 1}), StoreError);
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_EQ(std::filesystem::exists(path), existed);
        if (existed) {
            EXPECT_EQ(ReadAll(path), before);
        }
    }
    EXPECT_EQ(SqliteStore(dir / "old.db").SchemaVersion(), SqliteStore::LatestSchemaVersion());
    EXPECT_EQ(SqliteStore(dir / "old.db", StoreAccess::ReadOnly).Clockings({}).size(), 0u);
}

// Attendance data is for its owner and group: new stores and their folders
// are made no wider, whatever the umask allows.
TEST(SqliteStore, NewStoresAreForTheirOwnerAndGroupOnly) {
    using std::filesystem::perms;
    ScratchDir dir;
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::string kept = before ? before : "";
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const mode_t umaskBefore = umask(0);
    struct Case {
        std::string where;  // as --store gives it
        std::string file;
        perms fileMode;
        std::vector<std::pair<std::string, perms>> folders;
    } cases[] = {
        {"",
         dir / "data/kelo/attendance.db",
         perms(0600),
         {{dir / "data", perms(0700)}, {dir / "data/kelo", perms(0700)}}},
        {dir / "site/kelo/attendance.db",
         dir / "site/kelo/attendance.db",
         perms(0640),
         {{dir / "site", perms(0750)}, {dir / "site/kelo", perms(0750)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto store = OpenStore(c.where);
        store->ClaimTerminal(store->EnsureTerminal({"door", "l", 0}));
        for (const std::string& made : {c.file, c.file + "-wal", c.file + "-claims"})
            EXPECT_EQ(std::filesystem::status(made).permissions(), c.fileMode) << made;
        for (const auto& [folder, mode] : c.folders)
            EXPECT_EQ(std::filesystem::status(folder).permissions(), mode) << folder;
    }
    umask(umaskBefore);
    if (before) {
        setenv("XDG_DATA_HOME", kept.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

// A path someone else could have prepared is refused with the reason,
// whether the store is to be written or read.
TEST(SqliteStore, RefusesAPathSomeoneElseCouldHavePrepared) {
    ScratchDir dir;
    { SqliteStore real(dir / "real.db"); }
    std::filesystem::create_directory(dir / "shared");
    std::filesystem::permissions(dir / "shared", std::filesystem::perms(01777));
    struct Case {
        const char* name;
        std::string path;
        std::function<bool()> prepare;  // false: cannot be made here
        const char* message;            // "" when it opens
    } cases[] = {
        {"LinkToAStore", dir / "link.db",
         [&] { return symlink("real.db", (dir / "link.db").c_str()) == 0; }, "symbolic link"},
        {"DanglingLink", dir / "dangling.db",
         [&] { return symlink("made-through-it.db", (dir / "dangling.db").c_str()) == 0; },
         "symbolic link"},
        {"Folder", dir / "shared", [] { return true; }, "not a regular file"},
        {"AnotherUsersFileInASharedFolder", dir / "shared/theirs.db",
         [&] {
             std::ofstream(dir / "shared/theirs.db").close();
             const uid_t other = geteuid() == 0 ? 65534 : geteuid() + 1;
             return chown((dir / "shared/theirs.db").c_str(), other, -1) == 0;
         },
         "belongs to another user"},
        {"OwnFileInASharedFolder", dir / "shared/mine.db",
         [&] { return SqliteStore(dir / "shared/mine.db").SchemaVersion() > 0; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.prepare()) {
            std::fprintf(stderr, "%s left out: cannot be made by this user\n", c.name);
            continue;
        }
        for (StoreAccess access : {StoreAccess::ReadWrite, StoreAccess::ReadOnly}) {
            try {
                SqliteStore store(c.path, access);
                EXPECT_STREQ(c.message, "") << "opened";
            } catch (const StoreError& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
                EXPECT_STRNE(c.message, "") << e.what();
            }
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "made-through-it.db"));
}

}  // namespace
}  // namespace kelo::store::test
