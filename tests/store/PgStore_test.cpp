// What the PostgreSQL store adds to the shared rules (those run on it from
// the exactly-once table): its schema's versions, and a terminal owned by one
// collector at a time across connections.

#include "PgStore.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include "PgTestCluster.h"

namespace kelo::store::test {
namespace {

TEST(PgStore, MigratesOnceAndRefusesANewerSchema) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    const std::string uri = cluster->NewStore();
    {
        PgStore first(uri);
        EXPECT_EQ(first.SchemaVersion(), 1);
        first.EnsureTerminal({"door", "/dev/ttyS0", 2});
    }
    PgStore again(uri);  // opening a current schema changes nothing
    EXPECT_EQ(again.SchemaVersion(), 1);
    ASSERT_EQ(again.Status().size(), 1u);
    EXPECT_EQ(again.Status()[0].key.line, "/dev/ttyS0");

    const std::string schema = uri.substr(uri.rfind("%3D") + 3);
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
    EXPECT_EQ(b.EnsureTerminal({"door", "l2", 1}), door);

    EXPECT_TRUE(a->ClaimTerminal(door));
    EXPECT_FALSE(b.ClaimTerminal(door));
    EXPECT_TRUE(b.ClaimTerminal(gate));  // another terminal is free
    a->ReleaseTerminal(door);
    EXPECT_TRUE(b.ClaimTerminal(door));
    b.ReleaseTerminal(door);

    // A collector that dies lets go with its connection, once the server
    // has seen it close.
    EXPECT_TRUE(a->ClaimTerminal(door));
    a.reset();
    bool claimed = false;
    for (int waited = 0; waited < 5000 && !(claimed = b.ClaimTerminal(door)); waited += 10)
        usleep(10000);
    EXPECT_TRUE(claimed);

    // Another store in the same database has terminals of its own, whatever
    // their ids.
    PgStore elsewhere(cluster->NewStore());
    EXPECT_EQ(elsewhere.EnsureTerminal({"door", "l1", 1}), door);
    EXPECT_TRUE(elsewhere.ClaimTerminal(door));
}

TEST(PgStore, UnreachableServerIsAStoreError) {
    KELO_REQUIRE_PG_CLUSTER(cluster);
    (void)cluster;
    EXPECT_THROW(PgStore("postgresql://kelo@/kelo?host=/nonexistent-folder"), StoreError);
    EXPECT_TRUE(IsPgConnectionString("postgresql://u@h/db"));
    EXPECT_TRUE(IsPgConnectionString("postgres://"));
    EXPECT_FALSE(IsPgConnectionString("/var/lib/kelo/postgresql.db"));
}

}  // namespace
}  // namespace kelo::store::test
