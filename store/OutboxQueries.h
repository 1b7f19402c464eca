#pragma once
// The outboxes' queries (Outbox.h), written once for both backends as the
// shared queries are (SharedQueries.h), beside what their rows become.
// Parameters are numbered as the comments say.

#include <string>

#include "store/Outbox.h"
#include "store/SharedQueries.h"

namespace kelo::store {

struct OutboxQueries {
    std::string after;          // ?1 sequence, ?2 position, ?3 limit: OutboxClockingOf rows
    std::string cursor;         // ?1 destination: sequence, position
    std::string advanceCursor;  // ?1 destination, ?2 sequence, ?3 position; never back
    std::string park;           // ?1 destination, ?2 download, ?3 position, ?4 reason, ?5 at
    std::string unpark;         // ?1 destination, ?2 download, ?3 position
    std::string succeeded;      // ?1 at, ?2 destination
    std::string failed;         // ?1 at, ?2 error, ?3 destination
    std::string parked;         // ?1 destination: ParkedClockingOf rows
    std::string status;         // ?1 destination: PushStatusOf's first row
    std::string pending;        // ?1 sequence, ?2 position: count, the oldest's store time
    std::string parkedCount;    // ?1 destination
};
OutboxQueries OutboxQueriesIn(const SqlDialect& dialect);

OutboxClocking OutboxClockingOf(const StoreRows& row);
ParkedClocking ParkedClockingOf(const StoreRows& row);
// The destination's row of cursors, into `status`.
void ReadPushCursorRow(const StoreRows& row, PushStatus& status);

}  // namespace kelo::store
