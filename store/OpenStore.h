#pragma once
// The store a `--store` value names (StoreLocation.h): a PostgreSQL URI
// (what it leaves out comes from the PG* environment), or an SQLite file.
// Opened read-write, a file's folder is made when missing; read-only, a
// missing store is an error naming it.

#include <memory>
#include <string>

#include "store/StoreBackend.h"

namespace kelo::store {

struct StoreOptions {
    // The site runs the database with standbys it fails over to: erase only
    // after a commit a synchronous standby confirmed (PostgreSQL only).
    bool replicated = false;
    // An SQLite store read-only: its pages mapped (SqliteStore.h, PageReads).
    bool mappedReads = false;
};

// "" is the default SQLite file. Raises StoreError (StoreNameError for a
// value that names no store).
std::unique_ptr<StoreBackend> OpenStore(const std::string& where,
                                        StoreAccess access = StoreAccess::ReadWrite,
                                        const StoreOptions& options = {});

}  // namespace kelo::store
