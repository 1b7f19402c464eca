#pragma once
// The throwaway PostgreSQL cluster as the tests use it: a test that needs it
// is skipped with the reason when it cannot run, or fails when CI is set
// (make test installs the server, so there it must run).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PgCluster.h"

namespace kelo::test {

// Skips the test (or fails it under CI) when there is no cluster; else the
// cluster.
#define KELO_REQUIRE_PG_CLUSTER(cluster)                                             \
    std::string pgUnavailable_;                                                      \
    kelo::test::PgCluster* cluster = kelo::test::PgCluster::Shared(&pgUnavailable_); \
    if (!cluster) {                                                                  \
        if (std::getenv("CI")) FAIL() << "PostgreSQL: " << pgUnavailable_;           \
        GTEST_SKIP() << "PostgreSQL: " << pgUnavailable_;                            \
    }

// For a table of cases on several stores: whether the PostgreSQL cases can
// run. When not, the failure (under CI) or the note is given here.
inline bool PgClusterUsable() {
    std::string why;
    if (PgCluster::Shared(&why)) return true;
    if (std::getenv("CI")) {
        ADD_FAILURE() << "PostgreSQL: " << why;
    } else {
        std::fprintf(stderr, "PostgreSQL cases left out: %s\n", why.c_str());
    }
    return false;
}

}  // namespace kelo::test
