#pragma once
// Every statement the PostgreSQL store runs, by name; their SQL, and why it
// is written so, is in PgStatements.cpp. Parameters are numbered as the
// comments say. The queries it shares with SQLite are written once in
// SharedQueries.cpp.

#include "store/OutboxQueries.h"
#include "store/SharedQueries.h"
#include "store/UserQueries.h"

namespace kelo::store::pg {

// The session.
extern const char* const kStatementTimeout;  // the site's bound, in ms; 0 none
extern const char* const kQuietNotices;
extern const char* const kReadOnlySession;
extern const char* const kSyncCommit;
extern const char* const kLocalCommitOnly;  // within a transaction

extern const char* const kBegin;
extern const char* const kCommit;
extern const char* const kRollback;

// The server: recovery, WAL file name, system identifier, replay position.
extern const char* const kReadNode;
// ?1 the LSN to be confirmed (NULL: the flushed one); the standbys asked for,
// that LSN, how many confirmed it, how many cannot be read.
extern const char* const kStandbysConfirmed;

// The schema's version.
extern const char* const kHasVersions;  // 't' when the table of versions is there
extern const char* const kMigrationLock;
extern const char* const kSequenceLock;  // -1 beside the migration's 0 and the terminals' ids
extern const char* const kCreateVersions;
extern const char* const kSchemaVersion;    // 0 before the first migration
extern const char* const kAddVersion;       // $1 the version
extern const char* const kAppliedVersions;  // a row per migration the store has

extern const char* const kEnsureTerminal;   // $1 name, $2 line, $3 number; the id
extern const char* const kClaimTerminal;    // $1 terminal; 't' when claimed
extern const char* const kReleaseTerminal;  // $1 terminal
extern const char* const kTerminalNames;

// $1 terminal, $2 started, $3 finished, $4 time zone, $5 outcome, $6 records,
// $7 recognised, $8 epoch (0: the download itself), $9 clock drift; the id.
extern const char* const kInsertDownload;
// Followed by the rows (PgBinaryCopy.h): terminal, download, position, card,
// key, date, time, timestamp, year inferred, possible repeat.
extern const char* const kCopyClockings;
// Under kSequenceLock: every download without a push sequence gets the next
// ones in order, and its id: $1 the download just inserted, $2 its new id
// (the others, written by an older program, the id derived from their row).
const std::string& SequenceDownloads();
constexpr int kClockingFields = 10;
// $1 download, $2 position: whether it is a flagged clocking (no row: none).
// $1 download, $2 position, $3 decision, $4 by, $5 account, $6 at
extern const char* const kAddReview;
extern const char* const kEraseIntent;   // $1 at, $2 download
extern const char* const kEraseOutcome;  // $1 erased, $2 at, $3 download
// $1 terminal (NULL for none), $2 at, $3 kind, $4 detail, $5 drift
extern const char* const kAddEvent;

// $1 the first day, $2 the last day, $3 the terminal's name, $4 the card;
// NULL where the filter sets none.
const std::string& ClockingsQuery();
// The same rows through a cursor, fetched a batch at a time (within a
// transaction): the client never holds the period.
const std::string& DeclareClockingsCursor();
extern const char* const kFetchClockings;

// The queries both backends run alike (SharedQueries.h), as PostgreSQL says
// them.
const SharedQueries& Shared();

// The outboxes' queries (OutboxQueries.h) in this database's words.
const OutboxQueries& Outbox();

// The users' and the audit record's queries (UserQueries.h) in this
// database's words.
const UserQueries& Users();

}  // namespace kelo::store::pg
