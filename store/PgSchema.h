#pragma once
// The store's schema in PostgreSQL, as forward migrations numbered like the
// SQLite ones: the same tables and columns, so both answer alike. Texts keep
// dates and times as the terminal and the computer gave them; what came from
// the terminal (card, date, time) is bytea, since text cannot hold a NUL.

#include <vector>

#include "SqliteSchema.h"

namespace kelo::store {

const std::vector<Migration>& PgMigrations();

}  // namespace kelo::store
