#pragma once
// A period's clockings from an SQLite store, in the readers' order
// (TimeOrderMerge.h).
//
// The period's downloads are listed first; their clockings are then read a
// run of downloads at a time along the clockings' key. For a store in a
// file, the stepping through SQLite runs on a thread of its own, through a
// read-only connection of its own, while the merge and the caller's sink run
// on the caller's thread: a month of a large site is some 180 000 clockings,
// and the two halves of the work take about as long. The rows pass between
// the two in a few batches at most, so memory stays bounded.
//
// The list and the clockings may be read in two snapshots: neither a
// download nor a clocking is ever changed or removed once committed, and a
// download committed after the list is left to the next read.

#include <functional>

#include "store/SqliteConnection.h"
#include "store/StoreBackend.h"

namespace kelo::store {

// `filter` sets from or to (or both). `openReader` opens the reading
// thread's connection to the same file; without one (a store in memory)
// the clockings are read on the caller's thread through `db`. Raises
// StoreError; what `each` raises stops the reading and goes to the caller.
void ReadSqlitePeriod(SqliteConnection& db, const std::function<SqliteConnection()>& openReader,
                      const ClockingFilter& filter, const StoreBackend::ClockingSink& each);

}  // namespace kelo::store
