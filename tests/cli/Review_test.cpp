// `kelo review` as a program, against each kind of store: the list of
// flagged clockings, decisions that change what export and the reports
// show, and refusals that record nothing.

#include <sqlite3.h>
#include <sys/stat.h>

#include "CollectRig.h"
#include "FlaggedStore.h"

namespace kelo::cli::test {
namespace {

TEST(KeloReview, DecisionsChangeWhatTheReadersShow) {
    for (const StoreKind& kind : kStoreKinds) {
        // `break` rather than `continue`: when no Postgres cluster is usable, the loop ends at the
        // first Postgres kind, and kinds listed after it do not run either.
        if (kind.postgres && !kelo::test::PgClusterUsable()) break;
        SCOPED_TRACE(kind.name);
        TempDir dir;
        const std::string where = NewStore(kind, dir);
        // Fills the store with flagged clockings. The ids are read back as export gives them.
        // id[1] and id[2] await review; id[3] is in export but not flagged, so the list leaves it
        // out.
        FlaggedStore(where);
        const std::vector<std::string> id = ExportedIds(where);
        const std::vector<std::string> store = {"--store", where};
        // Appends "--store <where>" to every command, so each test step runs against the store
        // kind of this pass.
        auto kelo = [&](std::vector<std::string> args) {
            args.insert(args.end(), store.begin(), store.end());
            return Kelo(args);
        };

        // The ids export gives.
        Outcome list = kelo({"review", "list"});
        EXPECT_EQ(list.status, 0) << list.err;
        // Each list line starts with the export id followed by two spaces, so review and export
        // name a clocking the same way.
        EXPECT_TRUE(Contains(list.out, id[1] + "  door      7     0    2025-03-01T08:00"))
            << list.out;
        EXPECT_TRUE(Contains(list.out, id[2] + "  door      8     1    2025-03-01T16:01"));
        EXPECT_TRUE(Contains(list.out, "the terminal's clock was not read at both downloads"));
        EXPECT_FALSE(Contains(list.out, id[3]));

        // The hours report names what awaits review by the same id.
        const Outcome awaiting = kelo({"report", "hours", "--format", "json"});
        EXPECT_TRUE(Contains(awaiting.out,
                             "{\"kind\":\"awaiting review\",\"at\":"
                             "\"2025-03-01T08:00:00\",\"terminal\":\"door\","
                             "\"id\":\"" +
                                 id[1] + "\"}"))
            << awaiting.out;

        // --by records who decided; "keep by Ann Clerk" shows in `list --all` below.
        Outcome keep = kelo({"review", "keep", id[1], "--by", "Ann Clerk"});
        EXPECT_EQ(keep.status, 0) << keep.err;
        EXPECT_TRUE(Contains(keep.out, "kept " + id[1] + " (by Ann Clerk, ")) << keep.out;
        // The same id given twice is accepted and exits 0.
        Outcome drop = kelo({"review", "drop", id[2], id[2]});
        EXPECT_EQ(drop.status, 0) << drop.err;

        // After one keep and one drop, nothing is pending. With --all, the decided clockings
        // appear with their decisions.
        list = kelo({"review", "list"});
        EXPECT_EQ(list.out, "nothing to review\n");
        list = kelo({"review", "list", "--all"});
        EXPECT_TRUE(Contains(list.out, "keep by Ann Clerk at ")) << list.out;
        EXPECT_TRUE(Contains(list.out, "drop by ")) << list.out;

        // Card 7 twice, both plain now (a double tap); card 8 once; card 9.
        // Nothing awaits review.
        const std::vector<std::string> hours = {"report", "hours",      "--format", "csv",
                                                "--from", "2025-03-01", "--to",     "2025-03-02"};
        Outcome report = kelo(hours);
        EXPECT_EQ(report.out,
                  "employee,name,date,first_in,last_out,worked_minutes,break_minutes,exceptions,"
                  "card,department\r\n"
                  ",unknown,2025-03-01,2025-03-01T08:00:00,,0,0,double tap 2025-03-01T08:00:00 "
                  "(door); missing out 2025-03-01T08:00:00 (door),7,\r\n"
                  ",unknown,2025-03-01,2025-03-01T16:01:00,,0,0,missing out 2025-03-01T16:01:00 "
                  "(door),8,\r\n"
                  ",unknown,2025-03-02,2025-03-02T07:30:00,,0,0,missing out 2025-03-02T07:30:00 "
                  "(door),9,\r\n"
                  ",unknown,total,,,0,0,2,7,\r\n"
                  ",unknown,total,,,0,0,1,8,\r\n"
                  ",unknown,total,,,0,0,1,9,\r\n")
            << report.err;
        // Export still gives the header and four rows. No row contains ",1,UTC".
        Outcome exported = kelo({"export"});
        EXPECT_EQ(Count(exported.out, "\r\n"), 5u) << exported.out;  // the header and four
        EXPECT_FALSE(Contains(exported.out, ",1,UTC")) << exported.out;

        // Changed mind: the later decision counts.
        EXPECT_EQ(kelo({"review", "drop", id[1]}).status, 0);
        EXPECT_TRUE(Contains(kelo(hours).out,
                             ",unknown,2025-03-01,2025-03-01T08:00:00,,0,0,missing out "
                             "2025-03-01T08:00:00 (door),7,\r\n"));
    }
}

// An id that is no flagged clocking's, another store's, or a download's
// number and position (the form review once gave, which could name
// another clocking in another copy of the store) records nothing.
TEST(KeloReview, RefusesWhatIsNotFlaggedAndRecordsNothing) {
    for (const StoreKind& kind : kStoreKinds) {
        if (kind.postgres && !kelo::test::PgClusterUsable()) break;
        SCOPED_TRACE(kind.name);
        TempDir dir;
        const std::string where = NewStore(kind, dir);
        // The returned value builds "<d>-2", the download-number-and-position form that review
        // refuses.
        const int64_t second = FlaggedStore(where);
        const std::vector<std::string> id = ExportedIds(where);
        const std::string d = std::to_string(second);
        // Shaped like a UID-POSITION id (32 characters, a dash, a position), but no clocking in
        // this store has it.
        const std::string elsewhere = std::string(32, 'e') + "-1";
        struct Case {
            std::vector<std::string> ids;
            std::string says;
        } cases[] = {
            {{id[3]}, id[3] + ": no clocking flagged for review has this ID"},
            {{id[1], elsewhere}, elsewhere + ": no clocking flagged for review has this ID"},
            {{id[1], d + "-2"},
             "\"" + d +
                 "-2\" is a download's number and a position, which no longer name a "
                 "clocking: give its id (UID-POSITION"},
            {{id[1], "1234"}, "\"1234\" is not a clocking ID (UID-POSITION"},
        };
        for (const Case& c : cases) {
            for (const char* decision : {"keep", "drop"}) {
                std::vector<std::string> args = {"review", decision, "--store", where};
                args.insert(args.end(), c.ids.begin(), c.ids.end());
                SCOPED_TRACE(c.says + " " + decision);
                Outcome o = Kelo(args);
                // Exit 2 for both keep and drop, and stderr says nothing was recorded.
                EXPECT_EQ(o.status, 2);
                EXPECT_TRUE(Contains(o.err, c.says)) << o.err;
                EXPECT_TRUE(Contains(o.err, "nothing was recorded")) << o.err;
            }
        }
        // Both flagged clockings are still listed after all the refusals, and no " by " shows that
        // no decision was written.
        const Outcome all = Kelo({"review", "list", "--all", "--store", where});
        EXPECT_TRUE(Contains(all.out, id[1]) && Contains(all.out, id[2])) << all.out;
        EXPECT_FALSE(Contains(all.out, " by ")) << all.out;
    }
    TempDir dir;
    // No store there: none is made.
    for (const char* decision : {"keep", "drop"}) {
        Outcome none =
            Kelo({"review", decision, std::string(32, 'a') + "-1", "--store", dir / "none.db"});
        // A missing store exits 4 for keep, drop and list alike.
        EXPECT_EQ(none.status, 4) << none.err;
        EXPECT_TRUE(Contains(none.err, "no store here")) << none.err;
    }
    EXPECT_EQ(Kelo({"review", "list", "--store", dir / "none.db"}).status, 4);
    struct stat st;
    // stat fails on none.db, so none of the commands created the file.
    EXPECT_NE(stat((dir / "none.db").c_str(), &st), 0);
}

// Listing is reading: a store that waits for a migration is left as it is.
// A decision is a write, which brings the store up to date first, also
// where the migration missing is numbered below one the store has.
TEST(KeloReview, ListingNeverMigratesDecidingDoes) {
    struct Case {
        const char* table;
        const char* undo;
    } cases[] = {
        {"reviews",
         "DROP TABLE reviews; DROP INDEX clockings_flagged; "
         "ALTER TABLE push_cursors DROP COLUMN repeats_sequence; "
         "ALTER TABLE push_cursors DROP COLUMN repeats_position; "
         "DELETE FROM schema_migrations WHERE version IN (4, 8)"},
        {"people", "DROP TABLE people; DELETE FROM schema_migrations WHERE version = 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        TempDir dir;
        const std::string where = dir / "a.db";
        FlaggedStore(where);
        const std::string one = ExportedIds(where)[1];
        sqlite3* db = nullptr;
        sqlite3_open(where.c_str(), &db);
        // The connection stays open through the kelo calls. It is used again to check that the
        // table exists after the decision.
        ASSERT_EQ(sqlite3_exec(db, c.undo, nullptr, nullptr, nullptr), SQLITE_OK);
        Outcome list = Kelo({"review", "list", "--store", where});
        // Listing refuses with exit 4 and leaves the store unmigrated.
        EXPECT_EQ(list.status, 4);
        EXPECT_TRUE(Contains(list.err, "brought up to date by the collector")) << list.err;
        // The keep succeeds, and the table exists again afterwards, so the decision ran the
        // missing migration first.
        EXPECT_EQ(Kelo({"review", "keep", one, "--store", where}).status, 0);
        const std::string count = std::string("SELECT count(*) FROM ") + c.table;
        EXPECT_EQ(sqlite3_exec(db, count.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // Now that the store is up to date, listing works and shows the keep just recorded.
        list = Kelo({"review", "list", "--all", "--store", where});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_TRUE(Contains(list.out, "keep by ")) << list.out;
    }
}

}  // namespace
}  // namespace kelo::cli::test
