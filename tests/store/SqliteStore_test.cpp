// The SQLite file itself: made from nothing, reopened, refused when it is
// newer than the program or not a store, and never half-written.

#include "SqliteStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Backends.h"
#include "ExactlyOnce.h"

namespace kelo::store::test {
namespace {

DownloadFacts Facts() {
    return {"2025-03-02T10:00:00", "2025-03-02T10:00:05", "UTC", {2025, 3, 2}, 0};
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
    { SqliteStore store(path); }
    // What a later program's migration leaves behind.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string bump = "INSERT INTO schema_migrations(version) VALUES (" +
                             std::to_string(SqliteStore::LatestSchemaVersion() + 1) + ")";
    EXPECT_EQ(sqlite3_exec(db, bump.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    try {
        SqliteStore store(path);
        ADD_FAILURE() << "opened";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
    }
}

TEST(SqliteStore, ADownloadIsCommittedWholeOrNotAtAll) {
    ScratchDir dir;
    SqliteStore store(dir / "a.db");
    const int64_t t = store.EnsureTerminal({"door", "l", 0});
    NewDownload broken;
    broken.terminal = t;
    broken.started = broken.finished = "2025-03-02T10:00:00";
    broken.delivered = 2;
    // Two rows in one place: the second insert fails half-way.
    ClockingRow row{1, {"1", 0, "03/01", "08:00"}, "2025-03-01T08:00:00", true, false};
    broken.clockings = {row, row};
    EXPECT_THROW(store.CommitDownload(broken), StoreError);
    EXPECT_EQ(store.Clockings({}).size(), 0u);
    EXPECT_FALSE(store.Held(t).has_value());
    // The store goes on working.
    EXPECT_EQ(Ingest(store, t, {{"1", 0, "03/01", "08:00"}}, Facts()).stored, 1);
}

}  // namespace
}  // namespace kelo::store::test
