#pragma once
// The SQL that reads the clockings a filter asks for from the SQLite store.
// Only the conditions the filter sets are written: a condition that may not
// apply ("?1 IS NULL OR ...") keeps SQLite from using any index for it.

#include <string>

#include "StoreBackend.h"

namespace kelo::store {

// Parameters: ?1 the first day, ?2 the last day, ?3 the terminal's name,
// ?4 the card; bind those the filter sets, and only those.
std::string SqliteClockingsQuery(const ClockingFilter& filter);

// The SQL of the store's status, a row per terminal. A terminal's clockings
// are counted through its own downloads: clockings have no index by
// terminal, and counting them by it would read the whole table once for
// every terminal (the service does so after every round).
const char* SqliteStatusQuery();

}  // namespace kelo::store
