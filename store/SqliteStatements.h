#pragma once
// Every statement the SQLite store runs, by name; their SQL, and why it is
// written so, is in SqliteStatements.cpp. Parameters are numbered as the
// comments say. The queries it shares with PostgreSQL are written once in
// SharedQueries.cpp.

#include <cstddef>
#include <string>

#include "store/OutboxQueries.h"
#include "store/SharedQueries.h"
#include "store/StoreBackend.h"
#include "store/UserQueries.h"

namespace kelo::store::sqlite {

// The store's settings, each a PRAGMA.
extern const char* const kPageSize;
extern const char* const kForeignKeys;
extern const char* const kWriteAheadLog;
extern const char* const kLogSizeLimit;
extern const char* const kSyncEveryCommit;
extern const char* const kCacheSize;
extern const char* const kQueryOnly;
extern const char* const kMapForReading;

extern const char* const kBegin;
extern const char* const kCommit;
extern const char* const kRollback;

// The schema's version.
extern const char* const kHasVersions;  // 1 when the table of versions is there
extern const char* const kCreateVersions;
extern const char* const kSchemaVersion;    // 0 before the first migration
extern const char* const kAddVersion;       // ?1 the version
extern const char* const kAppliedVersions;  // a row per migration the store has

extern const char* const kEnsureTerminal;  // ?1 name, ?2 line, ?3 number
extern const char* const kTerminalId;      // ?1 name
extern const char* const kTerminalNames;

// ?1 terminal, ?2 started, ?3 finished, ?4 time zone, ?5 outcome, ?6 records,
// ?7 recognised, ?8 clock drift, ?9 and ?10 the first and last timestamp.
extern const char* const kInsertDownload;
extern const char* const kSetEpoch;  // ?1 epoch, ?2 download
// The downloads without a push sequence, in order; and one given the next
// and its id: ?1 the download, ?2 the download just inserted, ?3 its new id.
extern const char* const kUnsequencedDownloads;
const std::string& SequenceDownload();

// Clockings go in this many to a statement.
constexpr size_t kRowsPerInsert = 64;
// The parameters of one clocking: position, card, key, date, time,
// timestamp, year inferred, possible repeat.
constexpr int kClockingParams = 8;
// `rows` clockings: ?1 the terminal, ?2 the download, then kClockingParams
// for each clocking from ?3 on.
std::string ClockingsInsert(size_t rows);

// ?1 download, ?2 position: whether it is a flagged clocking (no row: none).
// ?1 download, ?2 position, ?3 decision, ?4 by, ?5 account, ?6 at
extern const char* const kAddReview;
extern const char* const kEraseIntent;   // ?1 at, ?2 download
extern const char* const kEraseOutcome;  // ?1 erased, ?2 at, ?3 download
// ?1 terminal (NULL for none), ?2 at, ?3 kind, ?4 detail, ?5 drift
extern const char* const kAddEvent;

// Every clocking, in the readers' order; ?3 the terminal's name, ?4 the
// card: bind those the filter sets, and only those. Its period is not read.
std::string ClockingsQuery(const ClockingFilter& filter);
// A period's clockings, a run of downloads at a time (TimeOrderMerge.h):
// the downloads whose known period (periodKnown), or those an older program
// left without one, reach into the period, in no order, each row the
// download's id, terminal, zone, id for its clockings (StableId.h) and first
// timestamp (spanBound: ?3 is "+N days", N a day more than the longest span
// of a download, kLongestDownloadSpan, in days); the terminals by name (id,
// name, number);
// then the period's clockings of the downloads ?5 to ?6 by download and
// position: download, position, card, key, date, time, timestamp, year
// inferred, still flagged. ?1 the first day, ?2 the last day, ?3 the
// terminal's name, ?4 the card; bind those the filter sets, and only those
// (the downloads' query takes only the days).
std::string PeriodDownloadsQuery(const ClockingFilter& filter, bool periodKnown, bool spanBound);
extern const char* const kLongestDownloadSpan;
extern const char* const kTerminalsByName;
std::string PeriodClockingsQuery(const ClockingFilter& filter);

// The queries both backends run alike (SharedQueries.h), as SQLite says them.
const SharedQueries& Shared();

// The outboxes' queries (OutboxQueries.h) in this database's words.
const OutboxQueries& Outbox();

// The users' and the audit record's queries (UserQueries.h) in this
// database's words.
const UserQueries& Users();

}  // namespace kelo::store::sqlite
