#include "store/SqliteStatements.h"

#include "store/OutboxSchema.h"
#include "store/SharedQueries.h"

namespace kelo::store::sqlite {

namespace {

constexpr SqlDialect kDialect{'?', "", "CROSS JOIN"};

}  // namespace

// Before the first table: larger pages mean fewer writes per commit.
const char* const kPageSize = "PRAGMA page_size = 16384";
const char* const kForeignKeys = "PRAGMA foreign_keys = ON";
const char* const kWriteAheadLog = "PRAGMA journal_mode = WAL";
// The log stays when the last writer closes (SqliteStore.cpp): it is emptied
// then, and this limit has SQLite cut it too.
const char* const kLogSizeLimit = "PRAGMA journal_size_limit = 67108864";
// A commit must survive a power loss: the terminal is erased after it.
const char* const kSyncEveryCommit = "PRAGMA synchronous = FULL";
// A page cache that holds a large download's pages keeps its commit from
// spilling into the file half-way.
const char* const kCacheSize = "PRAGMA cache_size = -65536";
const char* const kQueryOnly = "PRAGMA query_only = ON";
// A reader's pages straight from the system's file cache (PageReads).
const char* const kMapForReading = "PRAGMA mmap_size = 1073741824";

// Takes the write lock at once (SqliteTransaction.h).
const char* const kBegin = "BEGIN IMMEDIATE";
const char* const kCommit = "COMMIT";
const char* const kRollback = "ROLLBACK";

const char* const kHasVersions =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations'";
const char* const kCreateVersions =
    "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
    "applied TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)";
const char* const kSchemaVersion = "SELECT coalesce(max(version), 0) FROM schema_migrations";
const char* const kAddVersion = "INSERT INTO schema_migrations(version) VALUES (?1)";
const char* const kAppliedVersions = "SELECT version FROM schema_migrations";

const char* const kEnsureTerminal =
    "INSERT INTO terminals(name, line, number) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(name) DO UPDATE SET line = excluded.line, number = excluded.number";
const char* const kTerminalId = "SELECT id FROM terminals WHERE name = ?1";
const char* const kTerminalNames = "SELECT name FROM terminals ORDER BY name";

// The epoch is set once the id is known (kSetEpoch).
const char* const kInsertDownload =
    "INSERT INTO downloads(terminal_id, started, finished, time_zone, outcome, records, "
    "recognised, epoch, clock_drift, first_clocking, last_clocking, stored) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?9, ?10, ?11)";
const char* const kSetEpoch = "UPDATE downloads SET epoch = ?1 WHERE id = ?2";

// Many rows to a statement: one statement's setup and cursor then serve them
// all, a third of what a row cost one at a time. OR ROLLBACK: a row that
// fails ends the whole transaction at once, as the download is committed
// whole or not at all anyway. SQLite then keeps no journal to undo one
// statement alone, which copied every page a statement touched into a
// temporary file.
std::string ClockingsInsert(size_t rows) {
    std::string sql =
        "INSERT OR ROLLBACK INTO clockings(terminal_id, download_id, position, card, function_key, "
        "terminal_date, terminal_time, timestamp, year_inferred, possible_repeat) VALUES ";
    for (size_t r = 0; r < rows; ++r) {
        sql += r ? ",(?1,?2" : "(?1,?2";
        for (int i = 0; i < kClockingParams; ++i)
            sql += ",?" + std::to_string(3 + static_cast<int>(r) * kClockingParams + i);
        sql += ')';
    }
    return sql;
}

const char* const kAddReview =
    "INSERT INTO reviews(download_id, position, decision, decided_by, account, decided_at, "
    "push_sequence) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
const char* const kEraseIntent = "UPDATE downloads SET erase_requested = ?1 WHERE id = ?2";
const char* const kEraseOutcome =
    "UPDATE downloads SET erased = ?1, erase_finished = ?2 WHERE id = ?3";
const char* const kAddEvent =
    "INSERT INTO events(terminal_id, at, kind, detail, drift_seconds) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

// Only the conditions the filter sets are written: a condition that may not
// apply ("?1 IS NULL OR ...") keeps SQLite from using any index for it.
std::string ClockingsQuery(const ClockingFilter& f) {
    std::string sql = kClockingColumns +
                      "FROM clockings c JOIN terminals t ON t.id = c.terminal_id "
                      "JOIN downloads d ON d.id = c.download_id ";
    std::string where;
    auto add = [&where](const char* condition) {
        where += where.empty() ? "WHERE " : " AND ";
        where += condition;
    };
    if (!f.terminal.empty()) add("t.name = ?3");
    if (!f.card.empty()) add("c.card = ?4");
    add(kNotDropped);
    return sql + where + " ORDER BY c.timestamp, t.name, c.download_id, c.position";
}

// A download's first and last timestamps find those whose clockings reach
// into the period at no cost per clocking. A download's period is NULL when
// an older program wrote it: its clockings are read whatever the period
// asked for. '': it stored no readable timestamp. The terminals are joined
// by the reader: a join here, or one query with the older downloads, cost
// more than the list.
std::string PeriodDownloadsQuery(const ClockingFilter& f, bool periodKnown, bool spanBound) {
    std::string sql = "SELECT d.id, d.terminal_id, d.time_zone, " + DownloadUid("d") +
                      ", d.first_clocking FROM downloads d WHERE ";
    if (!periodKnown) return sql + "d.last_clocking IS NULL";
    // The index of such downloads is used only where the query says what its
    // condition says; said as "<>", that bounds no range, the first day does.
    sql += "d.last_clocking <> '' AND ";
    sql += f.from.empty() ? "d.last_clocking > ''" : "d.last_clocking >= ?1";
    // The upper bound is the day after `to`, so the whole of that day counts.
    if (!f.to.empty()) sql += " AND d.first_clocking < date(?2, '+1 day')";
    if (!f.to.empty() && spanBound) sql += " AND d.last_clocking < date(?2, ?3)";
    // No order: ordered by id, the planner would read every download.
    return sql;
}

// A timestamp nothing reads as a time counts as a span without end.
const char* const kLongestDownloadSpan =
    "SELECT max(coalesce(julianday(last_clocking) - julianday(first_clocking), 1e9)) "
    "FROM downloads WHERE last_clocking <> ''";

const char* const kTerminalsByName = "SELECT id, name, number FROM terminals ORDER BY name";

// The clockings of a run of downloads are one walk along the table's key.
std::string PeriodClockingsQuery(const ClockingFilter& f) {
    std::string sql = std::string("SELECT c.download_id, c.position, c.card, c.function_key, ") +
                      (f.terminalTexts ? "c.terminal_date, c.terminal_time, " : "NULL, NULL, ") +
                      "c.timestamp, " + (f.terminalTexts ? "c.year_inferred, " : "0, ") +
                      kStillFlagged + " FROM clockings c WHERE c.download_id BETWEEN ?5 AND ?6";
    if (!f.from.empty()) sql += " AND c.timestamp >= ?1";
    if (!f.to.empty()) sql += " AND c.timestamp < date(?2, '+1 day')";
    if (!f.terminal.empty())
        sql += " AND c.terminal_id = (SELECT id FROM terminals WHERE name = ?3)";
    if (!f.card.empty()) sql += " AND c.card = ?4";
    return sql + " AND " + kNotDropped + " ORDER BY c.download_id, c.position";
}

const char* const kUnsequencedDownloads =
    "SELECT id FROM downloads WHERE push_sequence IS NULL ORDER BY id";

// A download an older program wrote gets the id derived from its row.
const std::string& SequenceDownload() {
    static const std::string kSql =
        "UPDATE downloads SET uid = coalesce(uid, CASE WHEN id = ?2 THEN ?3 ELSE " +
        DerivedDownloadUid("downloads") +
        " END), push_sequence = (SELECT coalesce(max(s), 0) + 1 FROM (SELECT max(push_sequence) "
        "AS s FROM downloads UNION ALL SELECT max(push_sequence) FROM reviews)) "
        "WHERE id = ?1";
    return kSql;
}

const SharedQueries& Shared() {
    static const SharedQueries kShared = SharedQueriesIn(kDialect);
    return kShared;
}

const OutboxQueries& Outbox() {
    static const OutboxQueries kOutbox = OutboxQueriesIn(kDialect);
    return kOutbox;
}

const UserQueries& Users() {
    static const UserQueries kUsers = UserQueriesIn(kDialect);
    return kUsers;
}

}  // namespace kelo::store::sqlite
