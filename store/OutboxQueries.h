#pragma once
// The outboxes' queries (Outbox.h), written once for both backends as the
// shared queries are (SharedQueries.h), beside what their rows become.
// Parameters are numbered as the comments say; a cursor is its place (seq,
// pos) and how far possible repeats went with the rest (rseq, rpos).

#include <string>

#include "store/Outbox.h"
#include "store/SharedQueries.h"

namespace kelo::store {

struct OutboxQueries {
    // ?1 seq, ?2 pos, ?3 limit, ?4 rseq, ?5 rpos: OutboxClockingOf rows.
    std::string after;
    std::string cursor;         // ?1 destination: seq, pos, rseq, rpos
    std::string advanceCursor;  // ?1 destination, ?2 sequence, ?3 position; never back
    std::string park;           // ?1 destination, ?2 download, ?3 position, ?4 reason, ?5 at
    std::string unpark;         // ?1 destination, ?2 download, ?3 position
    std::string succeeded;      // ?1 at, ?2 destination
    std::string failed;         // ?1 at, ?2 error, ?3 destination
    std::string parked;         // ?1 destination: ParkedClockingOf rows; dropped ones left out
    std::string status;         // ?1 destination: PushStatusOf's first row
    // ?1 seq, ?2 pos, ?3 rseq, ?4 rpos: ReadPendingRow's row.
    std::string pending;
    std::string waitingForReview;  // ?1 rseq, ?2 rpos: count
    std::string parkedCount;       // ?1 destination
    // The latest decision on clocking ?1 download, ?2 position: one row,
    // "keep" or "drop", or none.
    std::string latestDecision;
    // The next place in the push order, for a download or a kept clocking;
    // asked under the lock that orders commits.
    std::string nextSequence;
};
OutboxQueries OutboxQueriesIn(const SqlDialect& dialect);

OutboxClocking OutboxClockingOf(const StoreRows& row);
ParkedClocking ParkedClockingOf(const StoreRows& row);
// The destination's row of cursors, into `status`.
void ReadPushCursorRow(const StoreRows& row, PushStatus& status);
// The pending query's row, into `status`.
void ReadPendingRow(const StoreRows& row, PushStatus& status);

}  // namespace kelo::store
