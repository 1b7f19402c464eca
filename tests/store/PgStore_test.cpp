// What the PostgreSQL store adds to the shared rules (those run on it from
// the exactly-once table): its schema's versions, a terminal owned by one
// collector at a time across connections, readers that only read, messages
// that never carry a password, the time-outs of its connections, the
// server's messages as log lines, and the replication a replicated store
// asks of a commit before an erase (the failovers themselves:
// tests/collector/Failover_test.cpp).

#include "store/PgStore.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include "Backends.h"
#include "PgTestCluster.h"
#include "store/ExactlyOnce.h"
#include "store/PgConnection.h"
#include "store/PgReplication.h"
#include "store/PgSchema.h"

namespace kelo::store::test {
namespace {

TEST(PgStore, MigratesOnceAndRefusesANewerSchema) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    const std::string uri = cluster->NewStore();
    {
        PgStore first(uri);
        // A new store is migrated to the last entry of PgMigrations(), so its version equals that
        // entry's number.
        EXPECT_EQ(first.SchemaVersion(), PgMigrations().back().version);
        first.EnsureTerminal({"door", "/dev/ttyS0", 2});
    }
    PgStore again(uri);  // opening a current schema changes nothing
    EXPECT_EQ(again.SchemaVersion(), PgMigrations().back().version);
    ASSERT_EQ(again.Status().size(), 1u);
    EXPECT_EQ(again.Status()[0].key.line, "/dev/ttyS0");

    // The schema name is the text after the URI's last "%3D", the percent-encoded "=". The +3
    // skips those three characters, so "...search_path%3Dabc" would give "abc".
    const std::string schema = uri.substr(uri.rfind("%3D") + 3);
    // Recording version 99, above every known migration, makes the schema look as if a newer
    // program had migrated it.
    cluster->Admin("INSERT INTO " + schema + ".schema_migrations(version) VALUES (99)");
    try {
        PgStore newer(uri);
        ADD_FAILURE() << "a store made by a newer kelo was opened";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("made by a newer kelo (schema 99"), std::string::npos)
            << e.what();
    }
}

TEST(PgStore, ATerminalIsOwnedByOneConnectionAtATime) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    const std::string uri = cluster->NewStore();
    auto a = std::make_unique<PgStore>(uri);
    PgStore b(uri);
    const int64_t door = a->EnsureTerminal({"door", "l1", 1});
    const int64_t gate = b.EnsureTerminal({"gate", "l1", 2});
    // The terminal is found by its name, even from the other connection and with another line, so
    // its id stays the one `a` got.
    EXPECT_EQ(b.EnsureTerminal({"door", "l2", 1}), door);
    ExpectOneOwnerAtATime(*a, b, door, gate);

    // A collector that dies lets go with its connection, once the server
    // has seen it close.
    a.reset();
    // The claim is polled every 10 ms until 5000 ms have passed, at most 500 tries, because the
    // server may see the closed connection only after a delay.
    bool claimed = false;
    for (int waited = 0; waited < 5000 && !(claimed = b.ClaimTerminal(door)); waited += 10)
        usleep(10000);
    EXPECT_TRUE(claimed);

    // Another store in the same database has terminals of its own, whatever
    // their ids.
    PgStore elsewhere(cluster->NewStore());
    // A fresh schema numbers its terminals on its own, so its "door" gets the same id. Claiming it
    // still succeeds because a claim is bound to its store, not to the bare id.
    EXPECT_EQ(elsewhere.EnsureTerminal({"door", "l1", 1}), door);
    EXPECT_TRUE(elsewhere.ClaimTerminal(door));
}

TEST(PgStore, UnreachableServerIsAStoreError) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    (void)cluster;
    // No socket exists in that folder, so connecting fails, and the failure must reach the caller
    // as StoreError.
    EXPECT_THROW(PgStore("postgresql://kelo@/kelo?host=/nonexistent-folder"), StoreError);
    EXPECT_TRUE(IsPgConnectionString("postgresql://u@h/db"));
    EXPECT_TRUE(IsPgConnectionString("postgres://"));
    EXPECT_FALSE(IsPgConnectionString("/var/lib/kelo/postgresql.db"));
}

// The first schema kept the terminal's fields as text; the second keeps
// their bytes. Rows written before are read back as they were, and a reader
// does not migrate: it says what will.
TEST(PgStore, AStoreOfTheFirstSchemaIsReadAfterTheCollectorMigratesIt) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    const std::string uri = cluster->NewStore();
    const std::string schema = uri.substr(uri.rfind("%3D") + 3);
    // The first schema is built by hand in the store's schema: the first migration's SQL, then a
    // migrations table that records only version 1. It then gets one terminal, one download and
    // one clocking whose card holds a non-ASCII letter.
    cluster->Admin("SET search_path = " + schema + "; " + std::string(PgMigrations()[0].sql) +
                   "CREATE TABLE schema_migrations (version integer PRIMARY KEY, "
                   "applied timestamptz NOT NULL DEFAULT now()); "
                   "INSERT INTO schema_migrations(version) VALUES (1); "
                   "INSERT INTO terminals VALUES (1, 'door', '/dev/ttyS0', 0); "
                   "INSERT INTO downloads(id, terminal_id, started, finished, time_zone, outcome, "
                   "records, recognised, epoch) VALUES (1, 1, '2025-03-01T09:00:00', "
                   "'2025-03-01T09:00:05', 'UTC', 'ok', 1, 0, 1); "
                   "INSERT INTO clockings VALUES (1, 1, 1, 'Zo\u00eb 7', 0, '03/01', '08:00', "
                   "'2025-03-01T08:00:00', true, false);");
    try {
        // A read-only store meets a schema that still awaits migrations and throws rather than
        // migrating it.
        PgStore reader(uri, StoreAccess::ReadOnly);
        ADD_FAILURE() << "a reader used a store that waits for a migration";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("brought up to date by the collector"),
                  std::string::npos)
            << e.what();
    }
    // Opening read-write applies the remaining migrations; only after this can the reader below
    // open the store.
    EXPECT_EQ(PgStore(uri).SchemaVersion(), PgMigrations().back().version);
    PgStore reader(uri, StoreAccess::ReadOnly);
    const auto rows = reader.Clockings({});
    ASSERT_EQ(rows.size(), 1u);
    // The card text, non-ASCII letter included, must come back unchanged after the change from
    // text to bytes.
    EXPECT_EQ(rows[0].row.record, (TerminalRecord{"Zo\u00eb 7", 0, "03/01", "08:00"}));
    EXPECT_EQ(reader.Held(1)->records, std::vector<TerminalRecord>{rows[0].row.record});
}

// A role that may only SELECT reads the store; a reader writes nothing, not
// even a schema into an empty database.
TEST(PgStore, AReaderNeedsOnlyToSelect) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    const std::string uri = cluster->NewStore();
    const std::string schema = uri.substr(uri.rfind("%3D") + 3);
    const std::string role = "reader_" + schema;
    cluster->Admin("CREATE ROLE " + role + " LOGIN");
    cluster->Admin("GRANT USAGE ON SCHEMA " + schema + " TO " + role);
    std::string asReader = uri;
    // Only the four letters "kelo" are replaced, so the "@" stays and the role becomes the URI's
    // user.
    asReader.replace(asReader.find("kelo@"), 4, role);
    try {
        // Before any collector has run, the schema holds no tables, and a reader refuses it
        // instead of creating them.
        PgStore empty(uri, StoreAccess::ReadOnly);
        ADD_FAILURE() << "an empty schema was read";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("holds no attendance store yet"), std::string::npos)
            << e.what();
    }
    {
        PgStore collector(uri);
        const int64_t t = collector.EnsureTerminal({"door", "/dev/ttyS0", 0});
        Ingest(collector, t, {{"7", 0, "03/01", "08:00"}},
               {"2025-03-02T10:00:00", "2025-03-02T10:00:05", "UTC", {2025, 3, 2}, 0});
    }
    // SELECT is granted only now because "ON ALL TABLES" in PostgreSQL covers only tables that
    // already exist.
    cluster->Admin("GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + role);
    // As a read-write store this role fails, since it holds no more than USAGE and SELECT.
    EXPECT_THROW(PgStore{asReader}, StoreError) << "the role may not migrate";
    PgStore reader(asReader, StoreAccess::ReadOnly);
    EXPECT_EQ(reader.Clockings({}).size(), 1u);
    EXPECT_EQ(reader.Status().at(0).clockings, 1);
    EXPECT_EQ(reader.TerminalNames(), std::vector<std::string>{"door"});
    // Even a role that may write does not through a reader.
    PgStore owner(uri, StoreAccess::ReadOnly);
    // Read-only access refuses writes on its own, even when the connecting role has every right.
    EXPECT_THROW(owner.EnsureTerminal({"gate", "l", 1}), StoreError);
}

// libpq repeats parts of a URI it cannot parse, the password among them,
// over several lines; no message of the store does.
TEST(PgStore, NoMessageCarriesThePassword) {
    const std::string password = "Sup3r-s3cret";
    // Each case fails either while its URI or connection string is parsed or while it connects.
    // Two cases hide the password by percent-encoding or by quoting it.
    const std::string cases[] = {
        "postgresql://kelo:" + password + "%zz@localhost/kelo",            // bad percent sign
        "postgresql://kelo:" + password + "@[::1/kelo",                    // IPv6 bracket open
        "postgresql://kelo:" + password + "@[::1]:notaport/kelo",          // port
        "postgresql://kelo@localhost/kelo?password=" + password + "&x=1",  // unknown parameter
        "postgresql://kelo:" + password + "@localhost/kelo?sslmode=bogus",
        "postgresql://kelo:Sup3r%2Ds3cret@[::1/kelo",                         // percent-encoded
        "postgresql://kelo:" + password + "@/kelo?host=/nonexistent-folder",  // no server
        "PostgreSQL://kelo:" + password + "@/kelo?host=/nonexistent-folder",
        "host=/nonexistent-folder password=" + password + " dbname=kelo",
        "host=/nonexistent-folder password='" + password + "' dbname=kelo x",
    };
    for (const std::string& uri : cases) {
        SCOPED_TRACE(uri);
        try {
            PgStore store(uri);
            ADD_FAILURE() << "connected";
        } catch (const StoreError& e) {
            const std::string message = e.what();
            // Both halves are searched separately, so a message that keeps only part of the
            // password still fails the test.
            EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
            EXPECT_EQ(message.find("Sup3r"), std::string::npos) << message;
            // A message with no line break stays a single log line.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            // Every failure, whatever its cause, is reported under the same connect prefix.
            EXPECT_NE(message.find("PostgreSQL: connect: "), std::string::npos) << message;
        }
    }
}

TEST(PgStore, ConnectionsGetTimeOutsTheUriLeavesOut) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    // `extra` is added to the cluster's URI. The other two fields are what the connection must end
    // up using.
    struct Case {
        std::string extra;
        std::string connectTimeout;
        int boundMs;
    } cases[] = {
        {"", "5", PgConnection::kDefaultBoundMs},
        {"connect_timeout=7", "7", PgConnection::kDefaultBoundMs},
        {"options=-c%20statement_timeout%3D1500", "5", 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        PgConnection db(cluster->Uri(c.extra));
        // connect_timeout is 5 unless the URI sets it; the second case shows the URI's 7 winning.
        EXPECT_EQ(db.Option("connect_timeout"), c.connectTimeout);
        // The keepalive and TCP user time-outs are the same in every case, since no case's URI
        // sets them.
        EXPECT_EQ(db.Option("keepalives_idle"), "30");
        EXPECT_EQ(db.Option("tcp_user_timeout"), "30000");
        // The bound follows a statement_timeout passed in the URI's options (1500 in the third
        // case), else kDefaultBoundMs.
        EXPECT_EQ(db.BoundMs(), c.boundMs);
    }
}

TEST(PgStore, ServerMessagesAreLogLinesOfTheirOwn) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    std::vector<std::pair<ServerMessageLevel, std::string>> logged;
    SetServerMessageLog([&](ServerMessageLevel level, const std::string& line) {
        logged.push_back({level, line});
    });
    PgConnection db(cluster->Uri());
    // The DO block raises a notice and then a warning whose DETAIL holds a line break. Both reach
    // the log callback in the order they were raised.
    db.Execute(
        "DO $$ BEGIN RAISE NOTICE 'checked'; "
        "RAISE WARNING 'slow disk' USING DETAIL = E'first\nsecond', ERRCODE = '01000'; END $$");
    // The callback is cleared before `logged` goes out of scope, so nothing later can write into
    // it.
    SetServerMessageLog(nullptr);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].first, ServerMessageLevel::Notice);
    EXPECT_NE(logged[0].second.find("NOTICE:  checked"), std::string::npos) << logged[0].second;
    EXPECT_EQ(logged[1].first, ServerMessageLevel::Warning);
    // The line break in DETAIL turns into ". " and the SQLSTATE is added, so the whole message
    // fits on one line.
    EXPECT_NE(logged[1].second.find("WARNING:  slow disk. DETAIL:  first. second (SQLSTATE 01000)"),
              std::string::npos)
        << logged[1].second;
    // Only warnings are kept, shortened to message and SQLSTATE; the notice is not. Taking them
    // empties the list, so the second call returns nothing.
    EXPECT_EQ(db.TakeWarnings(), std::vector<std::string>{"slow disk, SQLSTATE 01000"});
    EXPECT_TRUE(db.TakeWarnings().empty());
}

TEST(PgStore, HowManyStandbysMustConfirm) {
    struct Case {
        const char* names;
        int standbys;
    } cases[] = {
        {"", 0},
        {"  ", 0},
        {"s1", 1},
        {"s1, s2", 1},
        {"*", 1},
        {"ANY 1 (s1, s2)", 1},
        {"any 2 (s1, s2, s3)", 2},
        {"FIRST 2 (s1, s2, s3)", 2},
        {"2 (s1, s2)", 2},
        {"2", 1},  // a standby named "2"
        {"anything", 1},
    };
    // A plain list of names needs one confirmation, and so does "*". "ANY N (...)" and "FIRST N
    // (...)" (any case) or a bare "N (...)" need N. "2" with no list counts as the name of a
    // standby.
    for (const Case& c : cases) EXPECT_EQ(StandbysToConfirm(c.names), c.standbys) << c.names;
}

TEST(PgStore, AStoreOnSeveralHostsIsReplicated) {
    struct Case {
        const char* conninfo;
        bool several;
    } cases[] = {
        {"postgresql://kelo@db1/attendance", false},
        {"postgresql://kelo@db1,db2/attendance", true},
        {"postgresql://kelo@db1:5432,db2:5433/attendance", true},
        {"postgresql://kelo@/attendance?host=/run/pg1,/run/pg2", true},
        {"postgresql://kelo@/attendance?host=/run/pg", false},
        {"postgresql:///attendance?hostaddr=10.0.0.1,10.0.0.2", true},
    };
    // Several hosts means a comma-separated list, either in the authority or in the host or
    // hostaddr parameter. A single socket folder counts as one host.
    for (const Case& c : cases) EXPECT_EQ(NamesSeveralHosts(c.conninfo), c.several) << c.conninfo;
}

TEST(PgStore, AReplicatedStoreWithoutSynchronousStandbysErasesNothing) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    const std::string uri = cluster->NewStore();
    // The same store is opened both ways; `replicated` is passed to the store as an option, not
    // read from the server.
    for (bool replicated : {false, true}) {
        SCOPED_TRACE(replicated ? "replicated" : "one server");
        PgStore store(uri, StoreAccess::ReadWrite, {replicated});
        EXPECT_EQ(store.Replicated(), replicated);
        NewDownload d;
        d.terminal = store.EnsureTerminal({"door", "l1", 1});
        d.started = d.finished = "2025-01-03T09:00:00";
        d.timeZone = "UTC";
        store.CommitDownload(d);
        // The test cluster has no synchronous standbys, so only the replicated store gives a
        // reason not to erase. The single-server store gives an empty string.
        EXPECT_EQ(store.WhyNotErase(), replicated ? "replication is not synchronous" : "");
        // Node() reports the server's role and timeline. The test server is a primary on timeline
        // 1.
        EXPECT_NE(store.Node().find(", primary, timeline 1"), std::string::npos) << store.Node();
    }
}

}  // namespace
}  // namespace kelo::store::test
