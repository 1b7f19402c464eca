#pragma once
// The store's schema in SQLite, as forward migrations: step n brings a store
// from version n - 1 to n. A store is never migrated backwards; a program
// that finds a newer version than it knows refuses to use the store.

#include <string_view>
#include <vector>

namespace kelo::store {

struct Migration {
    int version;
    std::string_view sql;
};

const std::vector<Migration>& SqliteMigrations();

}  // namespace kelo::store
