#pragma once
// A store's schema as forward migrations: step n brings a store from version
// n - 1 to n. A store is never migrated backwards; a program that finds a
// newer version than it knows refuses to use the store (SchemaVersion.h).
// Each backend numbers its own steps: one database's schema may take a step
// the other does not need.

#include <string_view>

namespace kelo::store {

struct Migration {
    int version;
    std::string_view sql;
};

}  // namespace kelo::store
