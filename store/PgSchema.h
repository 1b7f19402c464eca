#pragma once
// The store's schema in PostgreSQL, as forward migrations (Migration.h),
// numbered apart from the SQLite ones. The tables are SQLite's, not every
// column: SQLite's downloads also keep the first and last timestamp of their
// clockings, its way to find a period without an index on every clocking,
// where PostgreSQL has a block range index on the clockings' time. Texts keep
// dates and times as the terminal and the computer gave them; what came from
// the terminal (card, date, time) is bytea, since text cannot hold a NUL.

#include <vector>

#include "store/Migration.h"

namespace kelo::store {

const std::vector<Migration>& PgMigrations();

}  // namespace kelo::store
