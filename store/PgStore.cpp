#include "PgStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "ClaimGrace.h"
#include "PgBinaryCopy.h"
#include "PgSchema.h"
#include "SchemaVersion.h"

namespace kelo::store {

namespace {

// The first key of every advisory lock of this store: one per schema, so two
// stores in one database (their terminal ids alike) never share a lock.
constexpr const char* kLockClass = "hashtext('kelo:' || current_schema())";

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

class PgStore::Result {
  public:
    explicit Result(PGresult* r) : r_(r, PQclear) {}
    ExecStatusType Status() const { return PQresultStatus(r_.get()); }
    int Rows() const { return PQntuples(r_.get()); }
    bool IsNull(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
    std::string Text(int row, int col) const { return PQgetvalue(r_.get(), row, col); }
    // A bytea column, sent in its text form ("\\x" and hexadecimal digits).
    std::string Bytes(int row, int col) const {
        size_t length = 0;
        std::unique_ptr<unsigned char, void (*)(void*)> bytes(
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r_.get(), row, col)),
                            &length),
            PQfreemem);
        if (!bytes) throw StoreError("PostgreSQL: out of memory");
        return std::string(reinterpret_cast<const char*>(bytes.get()), length);
    }
    int64_t Int(int row, int col) const { return std::stoll(Text(row, col)); }
    bool Bool(int row, int col) const { return Text(row, col) == "t"; }
    std::optional<int> OptionalInt(int row, int col) const {
        if (IsNull(row, col)) return std::nullopt;
        return static_cast<int>(Int(row, col));
    }
    std::optional<bool> OptionalBool(int row, int col) const {
        if (IsNull(row, col)) return std::nullopt;
        return Bool(row, col);
    }

  private:
    std::unique_ptr<PGresult, void (*)(PGresult*)> r_;
};

class PgStore::Transaction {
  public:
    explicit Transaction(PgStore& store) : store_(store) { store_.Execute("BEGIN"); }
    ~Transaction() {
        if (!done_) PQclear(PQexec(store_.conn_, "ROLLBACK"));
    }
    void Commit() {
        store_.Execute("COMMIT");
        done_ = true;
    }

  private:
    PgStore& store_;
    bool done_ = false;
};

namespace {

// libpq knows the URI schemes in lower case only.
std::string WithLowerScheme(std::string conninfo) {
    if (IsPgConnectionString(conninfo))
        for (size_t i = 0; conninfo[i] != ':'; ++i)
            conninfo[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(conninfo[i])));
    return conninfo;
}

}  // namespace

PgStore::PgStore(const std::string& conninfo, StoreAccess access)
    : secrets_(conninfo), access_(access) {
    conn_ = PQconnectdb(WithLowerScheme(conninfo).c_str());
    if (!conn_) throw StoreError("PostgreSQL: out of memory");
    try {
        if (PQstatus(conn_) != CONNECTION_OK) Fail("connect");
        where_ = std::string("postgresql://") + PQuser(conn_) + "@" +
                 (PQhost(conn_) ? PQhost(conn_) : "") + "/" + PQdb(conn_);
        Execute("SET client_min_messages = warning");
        if (access_ == StoreAccess::ReadOnly) {
            // Reads only, whatever the role may do: a SELECT-only role and a
            // standby serve as well as the collector's own role.
            Execute("SET default_transaction_read_only = on");
            const bool made = Run("SELECT to_regclass('schema_migrations') IS NOT NULL").Bool(0, 0);
            CheckSchemaVersion(where_, made ? SchemaVersion() : 0, PgMigrations().back().version,
                               access_);
            return;
        }
        // The terminal is erased once a commit returns: it must be on disk,
        // whatever the server's default.
        Execute("SET synchronous_commit = on");
        Migrate();
    } catch (...) {
        PQfinish(conn_);
        throw;
    }
}

PgStore::~PgStore() {
    PQfinish(conn_);
}

void PgStore::Fail(const std::string& what) {
    throw StoreError((where_.empty() ? std::string("PostgreSQL") : where_) + ": " + what + ": " +
                     secrets_.Clean(PQerrorMessage(conn_)));
}

PgStore::Result PgStore::Run(const char* sql, const std::vector<Param>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
    Result r(PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                          nullptr, nullptr, 0));
    const ExecStatusType status = r.Status();
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN)
        Fail(std::string(sql).substr(0, std::string(sql).find_first_of(" (")));
    return r;
}

void PgStore::Execute(const char* sql) {
    // The simple protocol: a migration is several statements.
    Result r(PQexec(conn_, sql));
    if (r.Status() != PGRES_COMMAND_OK && r.Status() != PGRES_TUPLES_OK)
        Fail(std::string(sql).substr(0, std::string(sql).find_first_of(" (")));
}

int PgStore::SchemaVersion() {
    Result r = Run("SELECT coalesce(max(version), 0) FROM schema_migrations");
    return static_cast<int>(r.Int(0, 0));
}

void PgStore::Migrate() {
    Transaction t(*this);
    // Collectors that start together migrate one after the other.
    Run((std::string("SELECT pg_advisory_xact_lock(") + kLockClass + ", 0)").c_str());
    Execute(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version integer PRIMARY KEY, "
        "applied timestamptz NOT NULL DEFAULT now())");
    const int version = SchemaVersion();
    CheckSchemaVersion(where_, version, PgMigrations().back().version, access_);
    for (const Migration& m : PgMigrations()) {
        if (m.version <= version) continue;
        Execute(std::string(m.sql).c_str());
        Run("INSERT INTO schema_migrations(version) VALUES ($1)", {Int(m.version)});
    }
    t.Commit();
}

int64_t PgStore::EnsureTerminal(const TerminalKey& key) {
    Result r =
        Run("INSERT INTO terminals(name, line, number) VALUES ($1, $2, $3) "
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
    return ClaimWithinGrace([&] { return Run(sql.c_str(), {Int(terminal)}).Bool(0, 0); });
}

void PgStore::ReleaseTerminal(int64_t terminal) {
    Run((std::string("SELECT pg_advisory_unlock(") + kLockClass + ", $1::integer)").c_str(),
        {Int(terminal)});
}

std::optional<HeldRecords> PgStore::Held(int64_t terminal) {
    Result last =
        Run("SELECT id, epoch, erase_requested IS NOT NULL, erased, finished, clock_drift "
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
    Result rows =
        Run("SELECT c.card, c.function_key, c.terminal_date, c.terminal_time "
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

void PgStore::Copy(const std::string& rows) {
    if (PQputCopyData(conn_, rows.data(), static_cast<int>(rows.size())) != 1 ||
        PQputCopyEnd(conn_, nullptr) != 1)
        Fail("COPY");
    Result end(PQgetResult(conn_));
    const bool ok = end.Status() == PGRES_COMMAND_OK;
    // Drain, so the connection is ready for the next command.
    while (PGresult* more = PQgetResult(conn_)) PQclear(more);
    if (!ok) Fail("COPY");
}

int64_t PgStore::CommitDownload(const NewDownload& d) {
    Transaction t(*this);
    Result inserted = Run(
        "INSERT INTO downloads(id, terminal_id, started, finished, time_zone, outcome, records, "
        "recognised, epoch, clock_drift) "
        "SELECT n, $1, $2, $3, $4, $5, $6, $7, CASE WHEN $8::bigint = 0 THEN n ELSE $8 END, $9 "
        "FROM (SELECT nextval(pg_get_serial_sequence('downloads', 'id')) AS n) s RETURNING id",
        {Int(d.terminal), d.started, d.finished, d.timeZone, d.failure.empty() ? "ok" : "failed",
         Int(d.delivered), Int(d.recognised), Int(d.epoch), OptionalInt(d.driftSeconds)});
    const int64_t id = inserted.Int(0, 0);
    if (!d.clockings.empty()) {
        Run("COPY clockings(terminal_id, download_id, position, card, function_key, "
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
        Copy(rows.Finish());
    }
    t.Commit();
    return id;
}

void PgStore::RecordEraseIntent(int64_t download, const std::string& at) {
    Run("UPDATE downloads SET erase_requested = $1 WHERE id = $2", {at, Int(download)});
}

void PgStore::RecordEraseOutcome(int64_t download, bool erased, const std::string& at) {
    Run("UPDATE downloads SET erased = $1, erase_finished = $2 WHERE id = $3",
        {Bool(erased), at, Int(download)});
}

void PgStore::AddEvent(const Event& e) {
    Run("INSERT INTO events(terminal_id, at, kind, detail, drift_seconds) "
        "VALUES ($1, $2, $3, $4, $5)",
        {e.terminal ? Param(Int(e.terminal)) : std::nullopt, e.at, e.kind, e.detail,
         OptionalInt(e.driftSeconds)});
}

std::vector<StoredClocking> PgStore::Clockings(const ClockingFilter& f) {
    // Texts compare byte by byte, as in SQLite, whatever the database's locale.
    Result s =
        Run("SELECT t.name, t.number, c.download_id, c.position, c.card, c.function_key, "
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
    Result r = Run("SELECT name FROM terminals ORDER BY name COLLATE \"C\"");
    std::vector<std::string> names;
    for (int i = 0; i < r.Rows(); ++i) names.push_back(r.Text(i, 0));
    return names;
}

std::vector<TerminalStatus> PgStore::Status() {
    Result s =
        Run("SELECT t.id, t.name, t.line, t.number, "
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
    Result s =
        Run("SELECT d.id, t.name, d.finished, d.records, "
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
