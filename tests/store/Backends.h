#pragma once
// Every store backend the shared tests run against. A backend joins by
// adding its factory here: the exactly-once table and the store's own
// checks then hold it to the same rules.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "PgTestCluster.h"
#include "TempDir.h"
#include "store/PgStore.h"
#include "store/SqliteStore.h"
#include "store/StoreBackend.h"

namespace kelo::store::test {

using ScratchDir = kelo::test::TempDir;

struct BackendFactory {
    std::string name;
    // A new, empty store whose files (if any) go in `folder`.
    std::function<std::unique_ptr<StoreBackend>(const std::string& folder)> make;
    bool needsServer = false;  // PostgreSQL: the program's throwaway cluster
};

inline void PrintTo(const BackendFactory& factory, std::ostream* os) {
    *os << factory.name;
}

// The first statement of a test on a backend: skips it (fails it under CI)
// when the backend's server cannot run here.
#define KELO_REQUIRE_BACKEND(factory)                 \
    if ((factory).needsServer) {                      \
        KELO_REQUIRE_PG_CLUSTER(pgClusterOfTheTest_); \
        (void)pgClusterOfTheTest_;                    \
    }

inline std::vector<BackendFactory> AllBackends() {
    return {
        {"SqliteFile",
         [](const std::string& folder) {
             return std::make_unique<SqliteStore>(folder + "/attendance.db");
         }},
        {"SqliteMemory",
         [](const std::string&) { return std::make_unique<SqliteStore>(":memory:"); }},
        {"Postgres",
         [](const std::string&) {
             return std::make_unique<PgStore>(kelo::test::PgCluster::Shared(nullptr)->NewStore());
         },
         true},
    };
}

// Two connections to one store claim a terminal one at a time: the second
// is refused while the first owns it, another terminal is free, and a
// release lets the second in. Ends with `a` owning `door` and `b` nothing.
inline void ExpectOneOwnerAtATime(StoreBackend& a, StoreBackend& b, int64_t door, int64_t gate) {
    EXPECT_TRUE(a.ClaimTerminal(door));
    EXPECT_FALSE(b.ClaimTerminal(door));
    EXPECT_TRUE(b.ClaimTerminal(gate));  // another terminal is free
    a.ReleaseTerminal(door);
    EXPECT_TRUE(b.ClaimTerminal(door));
    b.ReleaseTerminal(door);
    b.ReleaseTerminal(gate);
    EXPECT_TRUE(a.ClaimTerminal(door));
}

}  // namespace kelo::store::test
