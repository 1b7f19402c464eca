// `kelo export`, `kelo report hours` and `kelo status` as an administrator
// runs them against the store the collector fills: found through the
// collector's configuration, read with read permission only, never created
// or changed, and every mistake told with its status.

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "PgTestCluster.h"
#include "ProgramRig.h"
#include "store/ExactlyOnce.h"
#include "store/OpenStore.h"

namespace kelo::cli::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A store where the collector left one terminal's clockings.
void Collected(const std::string& where, const std::string& terminal = "door") {
    auto store = store::OpenStore(where);
    store::Ingest(*store, store->EnsureTerminal({terminal, "/dev/ttyS0", 0}),
                  {{"0012", 0, "03/01", "08:00"}, {"0012", 1, "03/01", "16:30"}},
                  {"2025-03-02T10:00:00", "2025-03-02T10:00:05", "UTC", {2025, 3, 2}, 0});
}

// `report daily` is the hours report under its old name. Keys 0 and 1 in
// a store without [keys]: in and out in turn; a card nobody holds.
const char* const kDaily =
    "employee,name,date,first_in,last_out,worked_minutes,break_minutes,exceptions,card,"
    "department\r\n"
    ",unknown,2025-03-01,2025-03-01T08:00:00,2025-03-01T16:30:00,510,0,,0012,\r\n"
    ",unknown,total,,,510,0,0,0012,\r\n";

TEST(StoreReaders, FindTheStoreInTheCollectorsConfiguration) {
    TempDir dir;
    const std::string where = dir / "site/attendance.db";
    Collected(where);
    WriteFile(dir / "collect.toml", "store = \"" + where +
                                        "\"\n[[line]]\ndevice = \"/dev/ttyUSB0\"\n"
                                        "terminal = [{ number = 0, name = \"door\" }]\n");
    Outcome daily = Kelo({"report", "daily", "--format", "csv", "--config", dir / "collect.toml"});
    EXPECT_EQ(daily.status, 0) << daily.err;
    EXPECT_EQ(daily.out, kDaily);
    Outcome exported = Kelo({"export", "--config", dir / "collect.toml"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(Contains(exported.out, "2025-03-01T16:30:00,door,0,0012,1,")) << exported.out;
    Outcome status = Kelo({"status", "--config", dir / "collect.toml"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_TRUE(Contains(status.out, "door")) << status.out;
    // --store wins over the file's.
    Outcome other = Kelo({"status", "--config", dir / "collect.toml", "--store", dir / "other.db"});
    EXPECT_EQ(other.status, 4) << other.err;
    EXPECT_TRUE(Contains(other.err, dir / "other.db")) << other.err;
}

TEST(StoreReaders, MistakesAreToldWithTheirStatus) {
    TempDir dir;
    const std::string where = dir / "attendance.db";
    Collected(where);
    const std::string here = std::filesystem::current_path();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
        std::string notMade;  // a path that must not exist afterwards
    } cases[] = {
        {{"export", "--store", dir / "typo/attendence.db"},
         4,
         dir / "typo/attendence.db: no store here",
         dir / "typo"},
        {{"report", "daily", "--store", dir / "none.db"},
         4,
         "none.db: no store here",
         dir / "none.db"},
        {{"status", "--store", dir / "none.db"}, 4, "none.db: no store here", dir / "none.db"},
        {{"export", "--store", where, "--terminal", "nosuch"},
         2,
         "the store knows no terminal \"nosuch\"",
         ""},
        {{"report", "hours", "--store", where, "--from", "2025-03-02", "--to", "2025-03-01"},
         2,
         "--from 2025-03-02 is after --to 2025-03-01",
         ""},
        {{"export", "--store", "host=db dbname=attendance"},
         2,
         "key=value",
         here + "/host=db dbname=attendance"},
        {{"collect", "--once", "--store", "host=db dbname=attendance"},
         2,
         "key=value",
         here + "/host=db dbname=attendance"},
        {{"status", "--store", "mysql://kelo:pw@db/attendance"},
         2,
         "scheme \"mysql\"",
         here + "/mysql:"},
        {{"status", "--store", "PostgreSQL://kelo:pw@/kelo?host=" + dir.path},
         4,
         "PostgreSQL: connect:",
         here + "/PostgreSQL:"},
        {{"export", "--config", dir / "missing.toml"}, 2, "missing.toml", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1]);
        Outcome o = Kelo(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_TRUE(Contains(o.err, c.message)) << o.err;
        EXPECT_FALSE(Contains(o.err, "pw@")) << o.err;
        EXPECT_EQ(o.out, "");
        if (!c.notMade.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.notMade)) << c.notMade;
        }
    }
}

TEST(StoreReaders, DashIsStandardOutput) {
    TempDir dir;
    Collected(dir / "attendance.db");
    Outcome daily = Kelo(
        {"report", "daily", "--format", "csv", "--store", dir / "attendance.db", "--out", "-"});
    EXPECT_EQ(daily.status, 0) << daily.err;
    EXPECT_EQ(daily.out, kDaily);
    Outcome exported = Kelo({"export", "--store", dir / "attendance.db", "--out", "-"});
    EXPECT_TRUE(Contains(exported.out, "2025-03-01T08:00:00,door")) << exported.out;
    EXPECT_FALSE(std::filesystem::exists("-"));
}

// The administrator reads what the service stored with read permission
// only: a file and folder they may not write (as another user when the
// test runs as root), and a PostgreSQL role that may only SELECT.
TEST(StoreReaders, ReadPermissionIsEnough) {
    TempDir dir;
    const std::string where = dir / "kelo/attendance.db";
    Collected(where);
    std::vector<std::string> asReader;
    if (geteuid() == 0) {
        // The group's read permission, given here to everyone for `nobody`.
        asReader = {"-u", "nobody", "--", KELO_PROGRAM};
        chmod(dir.path.c_str(), 0755);
        chmod((dir / "kelo").c_str(), 0755);
        for (const auto& f : std::filesystem::directory_iterator(dir / "kelo"))
            chmod(f.path().c_str(), 0644);
    } else {
        for (const auto& f : std::filesystem::directory_iterator(dir / "kelo"))
            chmod(f.path().c_str(), 0444);
        chmod((dir / "kelo").c_str(), 0555);
    }
    auto reader = [&](std::vector<std::string> args) {
        if (asReader.empty()) return Kelo(args);
        args.insert(args.begin(), asReader.begin(), asReader.end());
        return RunProgram("/usr/sbin/runuser", args);
    };
    Outcome daily = reader({"report", "daily", "--format", "csv", "--store", where});
    EXPECT_EQ(daily.status, 0) << daily.err;
    EXPECT_EQ(daily.out, kDaily);
    Outcome status = reader({"status", "--store", where});
    EXPECT_EQ(status.status, 0) << status.err;
    chmod((dir / "kelo").c_str(), 0755);

    if (!kelo::test::PgClusterUsable()) return;
    auto* cluster = kelo::test::PgCluster::Shared(nullptr);
    const std::string uri = cluster->NewStore();
    Collected(uri);
    const std::string schema = uri.substr(uri.rfind("%3D") + 3);
    const std::string role = "reader_" + schema;
    cluster->Admin("CREATE ROLE " + role + " LOGIN");
    cluster->Admin("GRANT USAGE ON SCHEMA " + schema + " TO " + role);
    cluster->Admin("GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + role);
    std::string selectOnly = uri;
    selectOnly.replace(selectOnly.find("kelo@"), 4, role);
    Outcome pg = Kelo({"report", "daily", "--format", "csv", "--store", selectOnly});
    EXPECT_EQ(pg.status, 0) << pg.err;
    EXPECT_EQ(pg.out, kDaily);
}

// A store an older kelo made is read once the collector has brought it up
// to date; a reader says so rather than change it.
TEST(StoreReaders, AnOlderSchemaWaitsForTheCollector) {
    TempDir dir;
    const std::string where = dir / "attendance.db";
    Collected(where);
    // What the store held before its second migration, as far as the
    // version says.
    sqlite3* db = nullptr;
    sqlite3_open(where.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM schema_migrations WHERE version > 1", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    Outcome o = Kelo({"export", "--store", where});
    EXPECT_EQ(o.status, 4) << o.err;
    EXPECT_TRUE(Contains(o.err, "brought up to date by the collector")) << o.err;
}

}  // namespace
}  // namespace kelo::cli::test
