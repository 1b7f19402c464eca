#pragma once
// The store a `--store` value names: a "postgresql://" URI (what it leaves
// out comes from the PG* environment), or an SQLite file, whose folder is made.

#include <memory>
#include <string>

#include "StoreBackend.h"

namespace kelo::store {

// "" is the default SQLite file. Raises StoreError.
std::unique_ptr<StoreBackend> OpenStore(const std::string& where);

}  // namespace kelo::store
