#pragma once
// The store's schema in SQLite, as forward migrations (Migration.h).

#include <vector>

#include "store/Migration.h"

namespace kelo::store {

const std::vector<Migration>& SqliteMigrations();

}  // namespace kelo::store
