#include "PgStore.h"

#include <algorithm>
#include <cctype>

#include "ClaimGrace.h"
#include "PgBinaryCopy.h"
#include "PgConnection.h"
#include "PgReplication.h"
#include "PgSchema.h"
#include "SchemaVersion.h"

namespace kelo::store {

namespace {

// The first key of every advisory lock of this store: one per schema, so two
// stores in one database (their terminal ids alike) never share a lock.
constexpr const char* kLockClass = "hashtext('kelo:' || current_schema())";

// A migration may rewrite a table of millions of rows.
constexpr int kMigrationBoundMs = 600000;
// The clockings of a report may be sorted for a while before the first
// row comes.
constexpr int kReadBoundMs = 600000;

std::string Int(int64_t v) {
    return std::to_string(v);
}

std::optional<std::string> OptionalInt(const std::optional<int>& v) {
    if (!v) return std::nullopt;
    return std::to_string(*v);
}

std::optional<std::string> NullIfEmpty(const std::string& v) {
    if (v.empty()) return std::nullopt;
    return v;
}

const char* Bool(bool v) {
    return v ? "t" : "f";
}

EraseOutcome OutcomeOf(bool requested, const std::optional<bool>& erased) {
    if (erased) return *erased ? EraseOutcome::Erased : EraseOutcome::NotErased;
    return requested ? EraseOutcome::Unknown : EraseOutcome::NotAsked;
}

}  // namespace

bool IsPgConnectionString(const std::string& store) {
    // Schemes are case-insensitive; libpq knows them in lower case only.
    auto startsWith = [&store](std::string_view scheme) {
        return store.size() >= scheme.size() &&
               std::equal(scheme.begin(), scheme.end(), store.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return startsWith("postgresql://") || startsWith("postgres://");
}

class PgStore::Transaction {
  public:
    explicit Transaction(PgStore& store) : store_(store) { store_.db_->Execute("BEGIN"); }
    ~Transaction() {
        if (!done_) store_.db_->TryRollback();
    }
    void Commit() {
        done_ = true;
        store_.db_->TakeWarnings();
        try {
            store_.db_->Execute("COMMIT");
        } catch (const StoreError& e) {
            throw StoreError(std::string(e.what()) + "; whether it was committed is not known");
        }
    }

  private:
    PgStore& store_;
    bool done_ = false;
};

PgStore::PgStore(const std::string& conninfo, StoreAccess access, const PgStoreOptions& options)
    : access_(access), replicated_(options.replicated || NamesSeveralHosts(conninfo)) {
    // Of several hosts, the one that takes writes.
    std::vector<PgConnectDefault> writer;
    if (replicated_ && access_ == StoreAccess::ReadWrite)
        writer.push_back({"target_session_attrs", "read-write", "PGTARGETSESSIONATTRS"});
    db_ = std::make_unique<PgConnection>(conninfo, writer);
    const PgNode node = ReadNode(*db_);
    if (!node.standby) {
        const uint32_t highest = NoteTimeline(node.systemId, node.timeline);
        if (node.timeline < highest)
            throw StoreError(db_->Where() + " (" + db_->Server() +
                             "): refused: a primary on timeline " + std::to_string(node.timeline) +
                             ", but this cluster has been on timeline " + std::to_string(highest) +
                             ": an old primary is back after a failover; fence it (stop it, or "
                             "take it out of the store's URI)");
    }
    db_->Execute("SET client_min_messages = warning");
    if (access_ == StoreAccess::ReadOnly) {
        // Reads only, whatever the role may do: a SELECT-only role and a
        // standby serve as well as the collector's own role.
        db_->Execute("SET default_transaction_read_only = on");
        const bool made =
            db_->Run("SELECT to_regclass('schema_migrations') IS NOT NULL").Bool(0, 0);
        CheckSchemaVersion(db_->Where(), made ? SchemaVersion() : 0, PgMigrations().back().version,
                           access_);
        return;
    }
    // The terminal is erased once a commit returns: it must be on disk,
    // and on the synchronous standbys the server names, whatever the
    // server's default.
    db_->Execute("SET synchronous_commit = on");
    Migrate();
}

PgStore::~PgStore() = default;

std::string PgStore::Doubt() {
    for (const std::string& warning : db_->TakeWarnings())
        return "the commit's wait for a synchronous standby ended early (" + warning +
               "): it is on this server, not known to be on a standby";
    if (!replicated_) return "";
    return NotConfirmedByStandbys(*db_);
}

uint32_t PgStore::PrimaryTimeline() {
    const PgNode node = ReadNode(*db_);
    if (node.standby) return 0;
    NoteTimeline(node.systemId, node.timeline);
    return node.timeline;
}

std::string PgStore::WhyNotErase() {
    if (!doubt_.empty()) return doubt_;
    if (!replicated_) return "";
    // A failover since the commit leaves this connection on a server that
    // is no longer the primary, or on another timeline.
    const PgNode node = ReadNode(*db_);
    if (node.standby) return "the server is a standby now, not the primary that took the commit";
    const uint32_t highest = NoteTimeline(node.systemId, node.timeline);
    if (node.timeline != commitTimeline_ || node.timeline < highest)
        return "the server's timeline is " + std::to_string(node.timeline) + ", the commit's was " +
               std::to_string(commitTimeline_) + " and the cluster's is " +
               std::to_string(highest) + ": a failover came in between";
    return "";
}

PgResult PgStore::Bookkeeping(const char* sql,
                              const std::vector<std::optional<std::string>>& params) {
    if (!replicated_) return db_->Run(sql, params);
    // What no erase waits for need not wait for the standbys either: with
    // them all gone, a terminal then costs one bounded wait, its commit's.
    Transaction t(*this);
    db_->Execute("SET LOCAL synchronous_commit = local");
    PgResult r = db_->Run(sql, params);
    t.Commit();
    return r;
}

std::string PgStore::Node() {
    const PgNode node = ReadNode(*db_);
    if (node.standby) return db_->Server() + ", standby, replayed up to " + node.replayed;
    return db_->Server() + ", primary, timeline " + std::to_string(node.timeline);
}

int PgStore::SchemaVersion() {
    PgResult r = db_->Run("SELECT coalesce(max(version), 0) FROM schema_migrations");
    return static_cast<int>(r.Int(0, 0));
}

void PgStore::Migrate() {
    PgLongerBound bound(*db_, kMigrationBoundMs);
    Transaction t(*this);
    // Collectors that start together migrate one after the other.
    db_->Run((std::string("SELECT pg_advisory_xact_lock(") + kLockClass + ", 0)").c_str());
    db_->Execute(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version integer PRIMARY KEY, "
        "applied timestamptz NOT NULL DEFAULT now())");
    const int version = SchemaVersion();
    CheckSchemaVersion(db_->Where(), version, PgMigrations().back().version, access_);
    for (const Migration& m : PgMigrations()) {
        if (m.version <= version) continue;
        db_->Execute(std::string(m.sql).c_str());
        db_->Run("INSERT INTO schema_migrations(version) VALUES ($1)", {Int(m.version)});
    }
    t.Commit();
}

int64_t PgStore::EnsureTerminal(const TerminalKey& key) {
    PgResult r = Bookkeeping(
        "INSERT INTO terminals(name, line, number) VALUES ($1, $2, $3) "
        "ON CONFLICT (name) DO UPDATE SET line = excluded.line, number = excluded.number "
        "RETURNING id",
        {key.name, key.line, Int(key.number)});
    return r.Int(0, 0);
}

bool PgStore::ClaimTerminal(int64_t terminal) {
    // Session-level: it outlives the transactions of the collection and goes
    // with the connection if this collector dies.
    const std::string sql =
        std::string("SELECT pg_try_advisory_lock(") + kLockClass + ", $1::integer)";
    return ClaimWithinGrace([&] { return db_->Run(sql.c_str(), {Int(terminal)}).Bool(0, 0); });
}

void PgStore::ReleaseTerminal(int64_t terminal) {
    db_->Run((std::string("SELECT pg_advisory_unlock(") + kLockClass + ", $1::integer)").c_str(),
             {Int(terminal)});
}

std::optional<HeldRecords> PgStore::Held(int64_t terminal) {
    PgResult last = db_->Run(
        "SELECT id, epoch, erase_requested IS NOT NULL, erased, finished, clock_drift "
        "FROM downloads WHERE terminal_id = $1 AND outcome = 'ok' ORDER BY id DESC LIMIT 1",
        {Int(terminal)});
    if (last.Rows() == 0) return std::nullopt;
    HeldRecords held;
    held.download = last.Int(0, 0);
    held.epoch = last.Int(0, 1);
    held.erase = OutcomeOf(last.Bool(0, 2), last.OptionalBool(0, 3));
    held.finished = last.Text(0, 4);
    held.driftSeconds = last.OptionalInt(0, 5);
    if (held.erase == EraseOutcome::Erased) return held;
    // Through this terminal's downloads: those of the others in between are
    // never read.
    PgResult rows = db_->Run(
        "SELECT c.card, c.function_key, c.terminal_date, c.terminal_time "
        "FROM downloads d JOIN clockings c ON c.download_id = d.id "
        "WHERE d.terminal_id = $1 AND d.id BETWEEN $2 AND $3 "
        "ORDER BY c.download_id, c.position",
        {Int(terminal), Int(held.epoch), Int(held.download)});
    held.records.reserve(static_cast<size_t>(rows.Rows()));
    for (int i = 0; i < rows.Rows(); ++i)
        held.records.push_back({rows.Bytes(i, 0), static_cast<int>(rows.Int(i, 1)),
                                rows.Bytes(i, 2), rows.Bytes(i, 3)});
    return held;
}

int64_t PgStore::CommitDownload(const NewDownload& d) {
    Transaction t(*this);
    PgResult inserted = db_->Run(
        "INSERT INTO downloads(id, terminal_id, started, finished, time_zone, outcome, records, "
        "recognised, epoch, clock_drift) "
        "SELECT n, $1, $2, $3, $4, $5, $6, $7, CASE WHEN $8::bigint = 0 THEN n ELSE $8 END, $9 "
        "FROM (SELECT nextval(pg_get_serial_sequence('downloads', 'id')) AS n) s RETURNING id",
        {Int(d.terminal), d.started, d.finished, d.timeZone, d.failure.empty() ? "ok" : "failed",
         Int(d.delivered), Int(d.recognised), Int(d.epoch), OptionalInt(d.driftSeconds)});
    const int64_t id = inserted.Int(0, 0);
    if (!d.clockings.empty()) {
        db_->Run(
            "COPY clockings(terminal_id, download_id, position, card, function_key, "
            "terminal_date, terminal_time, timestamp, year_inferred, possible_repeat) "
            "FROM STDIN (FORMAT binary)");
        PgBinaryCopy rows(d.clockings.size() * 110);
        for (const ClockingRow& c : d.clockings) {
            rows.BeginRow(10);
            rows.Int8(d.terminal);
            rows.Int8(id);
            rows.Int4(c.position);
            rows.Bytes(c.record.card);
            rows.Int4(c.record.key);
            rows.Bytes(c.record.date);
            rows.Bytes(c.record.time);
            if (c.timestamp.empty()) {
                rows.Null();
            } else {
                rows.Text(c.timestamp);
            }
            rows.Bool(c.yearInferred);
            rows.Bool(c.possibleRepeat);
        }
        db_->Copy(rows.Finish());
    }
    if (replicated_) commitTimeline_ = PrimaryTimeline();
    t.Commit();
    doubt_ = Doubt();
    return id;
}

void PgStore::RecordEraseIntent(int64_t download, const std::string& at) {
    // Its own commit: it must be as durable as the download's before the
    // erase is sent.
    db_->TakeWarnings();
    db_->Run("UPDATE downloads SET erase_requested = $1 WHERE id = $2", {at, Int(download)});
    doubt_ = Doubt();
}

void PgStore::RecordEraseOutcome(int64_t download, bool erased, const std::string& at) {
    Bookkeeping("UPDATE downloads SET erased = $1, erase_finished = $2 WHERE id = $3",
                {Bool(erased), at, Int(download)});
}

void PgStore::AddEvent(const Event& e) {
    Bookkeeping(
        "INSERT INTO events(terminal_id, at, kind, detail, drift_seconds) "
        "VALUES ($1, $2, $3, $4, $5)",
        {e.terminal ? PgConnection::Param(Int(e.terminal)) : std::nullopt, e.at, e.kind, e.detail,
         OptionalInt(e.driftSeconds)});
}

std::vector<StoredClocking> PgStore::Clockings(const ClockingFilter& f) {
    PgLongerBound bound(*db_, kReadBoundMs);
    // Texts compare byte by byte, as in SQLite, whatever the database's locale.
    PgResult s = db_->Run(
        "SELECT t.name, t.number, c.download_id, c.position, c.card, c.function_key, "
        "c.terminal_date, c.terminal_time, coalesce(c.timestamp, ''), c.year_inferred, "
        "c.possible_repeat, d.time_zone "
        "FROM clockings c JOIN terminals t ON t.id = c.terminal_id "
        "JOIN downloads d ON d.id = c.download_id "
        "WHERE ($1::text IS NULL OR c.timestamp COLLATE \"C\" >= $1) "
        "AND ($2::text IS NULL OR c.timestamp COLLATE \"C\" < "
        "  to_char($2::date + 1, 'YYYY-MM-DD')) "
        "AND ($3::text IS NULL OR t.name = $3) "
        "AND ($4::text IS NULL OR c.card = convert_to($4, 'UTF8')) "
        "ORDER BY c.timestamp COLLATE \"C\" NULLS FIRST, t.name COLLATE \"C\", c.download_id, "
        "c.position",
        {NullIfEmpty(f.from), NullIfEmpty(f.to), NullIfEmpty(f.terminal), NullIfEmpty(f.card)});
    std::vector<StoredClocking> out;
    out.reserve(static_cast<size_t>(s.Rows()));
    for (int i = 0; i < s.Rows(); ++i) {
        StoredClocking c;
        c.terminal = s.Text(i, 0);
        c.terminalNumber = static_cast<int>(s.Int(i, 1));
        c.download = s.Int(i, 2);
        c.row.position = static_cast<int>(s.Int(i, 3));
        c.row.record = {s.Bytes(i, 4), static_cast<int>(s.Int(i, 5)), s.Bytes(i, 6), s.Bytes(i, 7)};
        c.row.timestamp = s.Text(i, 8);
        c.row.yearInferred = s.Bool(i, 9);
        c.row.possibleRepeat = s.Bool(i, 10);
        c.timeZone = s.Text(i, 11);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<std::string> PgStore::TerminalNames() {
    PgResult r = db_->Run("SELECT name FROM terminals ORDER BY name COLLATE \"C\"");
    std::vector<std::string> names;
    for (int i = 0; i < r.Rows(); ++i) names.push_back(r.Text(i, 0));
    return names;
}

std::vector<TerminalStatus> PgStore::Status() {
    PgResult s = db_->Run(
        "SELECT t.id, t.name, t.line, t.number, "
        "(SELECT max(finished COLLATE \"C\") FROM downloads "
        " WHERE terminal_id = t.id AND outcome = 'ok'), "
        // Through the terminal's downloads: clockings have no index by
        // terminal, and the service asks for this after every round.
        "(SELECT count(*) FROM downloads d JOIN clockings c ON c.download_id = d.id "
        " WHERE d.terminal_id = t.id), "
        "(SELECT at FROM events WHERE terminal_id = t.id AND kind = 'failure' "
        " ORDER BY id DESC LIMIT 1), "
        "(SELECT detail FROM events WHERE terminal_id = t.id AND kind = 'failure' "
        " ORDER BY id DESC LIMIT 1), "
        "(SELECT clock_drift FROM downloads WHERE terminal_id = t.id "
        " AND clock_drift IS NOT NULL ORDER BY id DESC LIMIT 1), "
        "(SELECT finished FROM downloads WHERE terminal_id = t.id "
        " AND clock_drift IS NOT NULL ORDER BY id DESC LIMIT 1), "
        "(SELECT count(*) FROM downloads WHERE terminal_id = t.id AND outcome = 'failed' "
        " AND id > coalesce((SELECT max(id) FROM downloads WHERE terminal_id = t.id "
        " AND outcome = 'ok'), 0)) "
        "FROM terminals t ORDER BY t.name COLLATE \"C\"");
    std::vector<TerminalStatus> out;
    for (int i = 0; i < s.Rows(); ++i) {
        TerminalStatus t;
        t.key = {s.Text(i, 1), s.Text(i, 2), static_cast<int>(s.Int(i, 3))};
        t.lastDownload = s.Text(i, 4);
        t.clockings = s.Int(i, 5);
        t.lastFailureAt = s.Text(i, 6);
        t.lastFailure = s.Text(i, 7);
        t.lastDrift = s.OptionalInt(i, 8);
        t.lastDriftAt = s.Text(i, 9);
        t.failuresInARow = static_cast<int>(s.Int(i, 10));
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<DownloadSummary> PgStore::RecentDownloads(int perTerminal) {
    PgResult s = db_->Run(
        "SELECT d.id, t.name, d.finished, d.records, "
        "(SELECT count(*) FROM clockings WHERE download_id = d.id), "
        "(SELECT count(*) FROM clockings WHERE download_id = d.id AND possible_repeat), "
        "d.erase_requested IS NOT NULL, d.erased "
        "FROM downloads d JOIN terminals t ON t.id = d.terminal_id "
        "WHERE d.outcome = 'ok' AND d.id IN (SELECT id FROM downloads x "
        " WHERE x.terminal_id = d.terminal_id AND x.outcome = 'ok' "
        " ORDER BY id DESC LIMIT $1) "
        "ORDER BY t.name COLLATE \"C\", d.id DESC",
        {Int(perTerminal)});
    std::vector<DownloadSummary> out;
    for (int i = 0; i < s.Rows(); ++i) {
        DownloadSummary d;
        d.id = s.Int(i, 0);
        d.terminal = s.Text(i, 1);
        d.finished = s.Text(i, 2);
        d.delivered = static_cast<int>(s.Int(i, 3));
        d.stored = static_cast<int>(s.Int(i, 4));
        d.possibleRepeats = static_cast<int>(s.Int(i, 5));
        d.erase = OutcomeOf(s.Bool(i, 6), s.OptionalBool(i, 7));
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace kelo::store
