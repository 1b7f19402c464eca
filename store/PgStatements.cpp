#include "store/PgStatements.h"

#include "store/OutboxSchema.h"

namespace kelo::store::pg {

namespace {

constexpr SqlDialect kDialect{'$', " COLLATE \"C\"", "JOIN"};

}  // namespace

const char* const kStatementTimeout =
    "SELECT setting::integer FROM pg_settings WHERE name = 'statement_timeout'";
const char* const kQuietNotices = "SET client_min_messages = warning";
// The store's queries are short, but over a year's store the planner's
// estimates pass the threshold of the JIT compiler, whose compiling took
// 0.5 s of a query that runs in 0.1 s.
const char* const kNoJit = "SET jit = off";
// Reads only, whatever the role may do.
const char* const kReadOnlySession = "SET default_transaction_read_only = on";
// The terminal is erased once a commit returns: it must be on disk, and on
// the synchronous standbys the server names, whatever the server's default.
const char* const kSyncCommit = "SET synchronous_commit = on";
// For a write no erase waits for.
const char* const kLocalCommitOnly = "SET LOCAL synchronous_commit = local";

const char* const kBegin = "BEGIN";
const char* const kCommit = "COMMIT";
const char* const kRollback = "ROLLBACK";

// A WAL file's name begins with its timeline, in eight hexadecimal digits.
const char* const kReadNode =
    "SELECT pg_is_in_recovery(), "
    "CASE WHEN NOT pg_is_in_recovery() THEN pg_walfile_name(pg_current_wal_lsn()) END, "
    "(SELECT system_identifier::text FROM pg_control_system()), "
    "CASE WHEN pg_is_in_recovery() THEN pg_last_wal_replay_lsn()::text || "
    " coalesce(', last transaction at ' || pg_last_xact_replay_timestamp()::text, '') END";

// Up to the WAL the server had flushed right after the commit: the commit is
// within it. A standby the role may not see has no sync_state.
const char* const kStandbysConfirmed =
    "WITH at AS (SELECT coalesce($1::pg_lsn, pg_current_wal_flush_lsn()) AS lsn) "
    "SELECT current_setting('synchronous_standby_names'), at.lsn::text, "
    "(SELECT count(*) FROM pg_stat_replication "
    " WHERE sync_state IN ('sync', 'quorum') AND flush_lsn >= at.lsn), "
    "(SELECT count(*) FROM pg_stat_replication WHERE sync_state IS NULL) "
    "FROM at";

const char* const kHasVersions = "SELECT to_regclass('schema_migrations') IS NOT NULL";
// Collectors that start together migrate one after the other. The first key
// of every advisory lock of this store is its schema's, so two stores in one
// database (their terminal ids alike) never share a lock.
// Held to the commit: push sequences are given in the order of the commits.
const char* const kSequenceLock =
    "SELECT pg_advisory_xact_lock(hashtext('kelo:' || current_schema()), -1)";
const char* const kMigrationLock =
    "SELECT pg_advisory_xact_lock(hashtext('kelo:' || current_schema()), 0)";
const char* const kCreateVersions =
    "CREATE TABLE IF NOT EXISTS schema_migrations (version integer PRIMARY KEY, "
    "applied timestamptz NOT NULL DEFAULT now())";
const char* const kSchemaVersion = "SELECT coalesce(max(version), 0) FROM schema_migrations";
const char* const kAddVersion = "INSERT INTO schema_migrations(version) VALUES ($1)";
const char* const kAppliedVersions = "SELECT version FROM schema_migrations";

const char* const kEnsureTerminal =
    "INSERT INTO terminals(name, line, number) VALUES ($1, $2, $3) "
    "ON CONFLICT (name) DO UPDATE SET line = excluded.line, number = excluded.number "
    "RETURNING id";
// Session-level: it outlives the transactions of the collection and goes
// with the connection if this collector dies.
const char* const kClaimTerminal =
    "SELECT pg_try_advisory_lock(hashtext('kelo:' || current_schema()), $1::integer)";
const char* const kReleaseTerminal =
    "SELECT pg_advisory_unlock(hashtext('kelo:' || current_schema()), $1::integer)";
const char* const kTerminalNames = "SELECT name FROM terminals ORDER BY name COLLATE \"C\"";

// The id is drawn first, so that a download that begins its run is its own
// epoch in the same statement.
const char* const kInsertDownload =
    "INSERT INTO downloads(id, terminal_id, started, finished, time_zone, outcome, records, "
    "recognised, epoch, clock_drift, stored) "
    "SELECT n, $1, $2, $3, $4, $5, $6, $7, CASE WHEN $8::bigint = 0 THEN n ELSE $8 END, $9, "
    "$10 "
    "FROM (SELECT nextval(pg_get_serial_sequence('downloads', 'id')) AS n) s RETURNING id";
const char* const kCopyClockings =
    "COPY clockings(terminal_id, download_id, position, card, function_key, "
    "terminal_date, terminal_time, timestamp, year_inferred, possible_repeat) "
    "FROM STDIN (FORMAT binary)";
const char* const kAddReview =
    "INSERT INTO reviews(download_id, position, decision, decided_by, account, decided_at, "
    "push_sequence) VALUES ($1, $2, $3, $4, $5, $6, $7)";
const char* const kEraseIntent = "UPDATE downloads SET erase_requested = $1 WHERE id = $2";
const char* const kEraseOutcome =
    "UPDATE downloads SET erased = $1, erase_finished = $2 WHERE id = $3";
const char* const kAddEvent =
    "INSERT INTO events(terminal_id, at, kind, detail, drift_seconds) "
    "VALUES ($1, $2, $3, $4, $5)";

// Texts compare byte by byte, as in SQLite, whatever the database's locale.
// The upper bound is the day after the last, so the whole of that day counts.
const std::string& ClockingsQuery() {
    static const std::string kSql =
        std::string(kClockingColumns) +
        "FROM clockings c JOIN terminals t ON t.id = c.terminal_id "
        "JOIN downloads d ON d.id = c.download_id "
        "WHERE ($1::text IS NULL OR c.timestamp COLLATE \"C\" >= $1) "
        "AND ($2::text IS NULL OR c.timestamp COLLATE \"C\" < "
        "  to_char($2::date + 1, 'YYYY-MM-DD')) "
        "AND ($3::text IS NULL OR t.name = $3) "
        "AND ($4::text IS NULL OR c.card = convert_to($4, 'UTF8')) AND " +
        kNotDropped +
        " ORDER BY c.timestamp COLLATE \"C\" NULLS FIRST, t.name COLLATE \"C\", c.download_id, "
        "c.position";
    return kSql;
}

const std::string& DeclareClockingsCursor() {
    static const std::string kSql =
        "DECLARE kelo_clockings NO SCROLL CURSOR FOR " + ClockingsQuery();
    return kSql;
}

const char* const kFetchClockings = "FETCH FORWARD 5000 FROM kelo_clockings";

// One statement, one snapshot: the highest sequence and the rows without
// one are read before any is given.
const std::string& SequenceDownloads() {
    static const std::string kSql =
        "UPDATE downloads d SET push_sequence = b.base + n.rank, "
        "uid = coalesce(d.uid, CASE WHEN d.id = $1 THEN $2 ELSE " +
        DerivedDownloadUid("d") +
        " END) "
        "FROM (SELECT coalesce(max(s), 0) AS base FROM (SELECT max(push_sequence) AS s "
        "FROM downloads UNION ALL SELECT max(push_sequence) FROM reviews) m) b, "
        "(SELECT id, row_number() OVER (ORDER BY id) AS rank FROM downloads "
        " WHERE push_sequence IS NULL) n "
        "WHERE d.id = n.id";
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

}  // namespace kelo::store::pg
