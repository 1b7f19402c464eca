#include "SqliteStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "ClaimGrace.h"
#include "SchemaVersion.h"
#include "SqliteClockingsQuery.h"
#include "SqliteSchema.h"
#include "StoreFile.h"

namespace kelo::store {

// One use of a kept statement: its parameters are cleared and it is reset
// when the use ends, so it holds no lock and no text of the caller's.
class SqliteStore::Statement {
  public:
    Statement(SqliteStore& store, const std::string& sql)
        : store_(store), stmt_(store.Prepared(sql)) {}
    ~Statement() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int i, int64_t v) {
        Check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Statement& Bind(int i, const std::string& v) {
        // The text outlives the step that uses it.
        Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
        return *this;
    }
    Statement& Bind(int i, const std::optional<int>& v) {
        Check(v ? sqlite3_bind_int64(stmt_, i, *v) : sqlite3_bind_null(stmt_, i));
        return *this;
    }
    Statement& BindNullIfEmpty(int i, const std::string& v) {
        if (v.empty()) {
            Check(sqlite3_bind_null(stmt_, i));
            return *this;
        }
        return Bind(i, v);
    }
    // True while a row is there.
    bool Step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) store_.Fail("step");
        return false;
    }
    void Run() {
        Step();
        sqlite3_reset(stmt_);
    }
    int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::optional<int> OptionalInt(int col) const {
        if (IsNull(col)) return std::nullopt;
        return static_cast<int>(Int(col));
    }
    std::string Text(int col) const {
        const unsigned char* t = sqlite3_column_text(stmt_, col);
        return t ? std::string(reinterpret_cast<const char*>(t),
                               static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }

  private:
    void Check(int rc) {
        if (rc != SQLITE_OK) store_.Fail("bind");
    }
    SqliteStore& store_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE takes the write lock at once, so a reader that becomes a
// writer half-way cannot deadlock against another collector.
class SqliteStore::Transaction {
  public:
    explicit Transaction(SqliteStore& store) : store_(store) { store_.Execute("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!done_) sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
        store_.Execute("COMMIT");
        done_ = true;
    }

  private:
    SqliteStore& store_;
    bool done_ = false;
};

namespace {

// Clockings go in this many to a statement: one statement's setup and
// cursor then serve them all, a third of what a row cost one at a time.
constexpr size_t kRowsPerInsert = 64;
// The parameters of one clocking; its terminal and download are ?1 and ?2.
constexpr int kClockingParams = 8;

// OR ROLLBACK: a row that fails ends the whole transaction at once, as the
// download is committed whole or not at all anyway. SQLite then keeps no
// journal to undo one statement alone, which copied every page a statement
// touched into a temporary file.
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

struct TimestampRange {
    std::string first;  // "" when no clocking has a readable timestamp, never NULL
    std::string last;
};

TimestampRange RangeOf(const std::vector<ClockingRow>& clockings) {
    const std::string* first = nullptr;
    const std::string* last = nullptr;
    for (const ClockingRow& c : clockings) {
        if (c.timestamp.empty()) continue;
        if (!first || c.timestamp < *first) first = &c.timestamp;
        if (!last || *last < c.timestamp) last = &c.timestamp;
    }
    if (!first) return {};
    return {*first, *last};
}

EraseOutcome OutcomeOf(bool requested, std::optional<int> erased) {
    if (erased) return *erased ? EraseOutcome::Erased : EraseOutcome::NotErased;
    return requested ? EraseOutcome::Unknown : EraseOutcome::NotAsked;
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path, StoreAccess access)
    : path_(path), access_(access) {
    // A constructor that throws runs no destructor: the handle is closed here.
    try {
        Open();
    } catch (...) {
        Close();
        throw;
    }
}

void SqliteStore::Open() {
    const bool readOnly = access_ == StoreAccess::ReadOnly;
    if (path_ != ":memory:" && !CheckStoreFile(path_)) {
        if (readOnly)
            throw StoreError(path_ +
                             ": no store here (nothing was collected into it; check the path, "
                             "or give the collector's --config)");
        CreateStoreFile(path_);
    }
    const int mode = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path_.c_str(), &db_, mode | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK)
        Fail("open");
    sqlite3_busy_timeout(db_, 10000);
    if (readOnly) {
        CheckForReading();
        return;
    }
    // Before the first table: larger pages mean fewer writes per commit.
    Execute("PRAGMA page_size = 16384");
    Execute("PRAGMA foreign_keys = ON");
    if (path_ != ":memory:") {
        Execute("PRAGMA journal_mode = WAL");
        // The log and its index stay when the last writer closes, so that a
        // reader without write access to the folder can open the store; the
        // log is emptied then (a limit on its size has SQLite cut it).
        int persist = 1;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        Execute("PRAGMA journal_size_limit = 67108864");
    }
    // A commit must survive a power loss: the terminal is erased after it.
    Execute("PRAGMA synchronous = FULL");
    // A download's rows land in the time index at random places: a page cache
    // that holds them keeps a large commit from spilling half-way.
    Execute("PRAGMA cache_size = -65536");
    Migrate();
}

void SqliteStore::CheckForReading() {
    try {
        Execute("PRAGMA query_only = ON");
        Statement made(*this,
                       "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                       "name = 'schema_migrations'");
        const bool hasVersions = made.Step() && made.Int(0) > 0;
        CheckSchemaVersion(path_, hasVersions ? SchemaVersion() : 0, LatestSchemaVersion(),
                           access_);
    } catch (const StoreError& e) {
        // A store the collector writes keeps its log and the log's index
        // beside it; a store last closed by an older kelo has none, and
        // SQLite cannot make them where the reader may not write.
        const std::string folder = std::filesystem::path(path_).parent_path().string();
        if (path_ == ":memory:" || std::filesystem::exists(path_ + "-shm") ||
            access(folder.empty() ? "." : folder.c_str(), W_OK) == 0)
            throw;
        throw StoreError(std::string(e.what()) + " (a reader without write access to the " +
                         "folder needs the store's -wal and -shm files, which kelo collect " +
                         "leaves beside it from its next run on)");
    }
}

SqliteStore::~SqliteStore() {
    Close();
}

void SqliteStore::Close() {
    for (auto& [sql, stmt] : prepared_) sqlite3_finalize(stmt);
    prepared_.clear();
    sqlite3_close_v2(db_);
    if (claims_ >= 0) close(claims_);  // lets go of every claim it holds
}

sqlite3_stmt* SqliteStore::Prepared(const std::string& sql) {
    auto found = prepared_.find(sql);
    if (found != prepared_.end()) return found->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        Fail("prepare");
    prepared_.emplace(sql, stmt);
    return stmt;
}

void SqliteStore::Fail(const std::string& what) {
    throw StoreError(path_ + ": " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
}

void SqliteStore::Execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw StoreError(path_ + ": " + text);
    }
}

int SqliteStore::LatestSchemaVersion() {
    return SqliteMigrations().back().version;
}

int SqliteStore::SchemaVersion() {
    Statement s(*this, "SELECT coalesce(max(version), 0) FROM schema_migrations");
    return s.Step() ? static_cast<int>(s.Int(0)) : 0;
}

void SqliteStore::Migrate() {
    Transaction t(*this);
    Execute(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
        "applied TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)");
    const int version = SchemaVersion();
    CheckSchemaVersion(path_, version, LatestSchemaVersion(), access_);
    for (const Migration& m : SqliteMigrations()) {
        if (m.version <= version) continue;
        Execute(std::string(m.sql).c_str());
        Statement(*this, "INSERT INTO schema_migrations(version) VALUES (?)")
            .Bind(1, int64_t{m.version})
            .Run();
    }
    t.Commit();
}

int64_t SqliteStore::EnsureTerminal(const TerminalKey& key) {
    Transaction t(*this);
    Statement(*this,
              "INSERT INTO terminals(name, line, number) VALUES (?, ?, ?) "
              "ON CONFLICT(name) DO UPDATE SET line = excluded.line, number = excluded.number")
        .Bind(1, key.name)
        .Bind(2, key.line)
        .Bind(3, int64_t{key.number})
        .Run();
    Statement id(*this, "SELECT id FROM terminals WHERE name = ?");
    id.Bind(1, key.name);
    if (!id.Step()) Fail("terminal " + key.name);
    int64_t result = id.Int(0);
    t.Commit();
    return result;
}

// One byte of the claims file per terminal, locked by the open file (not the
// process), so two stores in one program claim apart as two programs do, and
// the system lets go when the file is closed, however the program ends.
bool SqliteStore::LockClaim(int64_t terminal, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(terminal);
    range.l_len = 1;
    if (fcntl(claims_, F_OFD_SETLK, &range) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw StoreError(path_ + "-claims: " + std::strerror(errno));
}

bool SqliteStore::ClaimTerminal(int64_t terminal) {
    if (path_ == ":memory:") return true;  // no other connection can see it
    if (claims_ < 0) {
        const std::string file = path_ + "-claims";
        claims_ =
            open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, StoreFileMode(path_));
        if (claims_ < 0) throw StoreError(file + ": " + std::strerror(errno));
    }
    return ClaimWithinGrace([&] { return LockClaim(terminal, F_WRLCK); });
}

void SqliteStore::ReleaseTerminal(int64_t terminal) {
    if (claims_ >= 0) LockClaim(terminal, F_UNLCK);
}

std::optional<HeldRecords> SqliteStore::Held(int64_t terminal) {
    Statement last(*this,
                   "SELECT id, epoch, erase_requested IS NOT NULL, erased, finished, clock_drift, "
                   "records FROM downloads WHERE terminal_id = ? AND outcome = 'ok' "
                   "ORDER BY id DESC LIMIT 1");
    last.Bind(1, terminal);
    if (!last.Step()) return std::nullopt;
    HeldRecords held;
    held.download = last.Int(0);
    held.epoch = last.Int(1);
    held.erase = OutcomeOf(last.Int(2) != 0, last.OptionalInt(3));
    held.finished = last.Text(4);
    held.driftSeconds = last.OptionalInt(5);
    // After an erase the terminal's earlier records no longer matter.
    if (held.erase == EraseOutcome::Erased) return held;
    // The last download delivered the whole run.
    held.records.reserve(static_cast<size_t>(last.Int(6)));
    // Through this terminal's downloads: those of the others in between are
    // never read.
    Statement rows(*this,
                   "SELECT c.card, c.function_key, c.terminal_date, c.terminal_time "
                   "FROM downloads d CROSS JOIN clockings c ON c.download_id = d.id "
                   "WHERE d.terminal_id = ? AND d.id BETWEEN ? AND ? ORDER BY d.id, c.position");
    rows.Bind(1, terminal).Bind(2, held.epoch).Bind(3, held.download);
    while (rows.Step())
        held.records.push_back(
            {rows.Text(0), static_cast<int>(rows.Int(1)), rows.Text(2), rows.Text(3)});
    return held;
}

int64_t SqliteStore::CommitDownload(const NewDownload& d) {
    Transaction t(*this);
    const std::string outcome = d.failure.empty() ? "ok" : "failed";
    const TimestampRange range = RangeOf(d.clockings);
    Statement insert(*this,
                     "INSERT INTO downloads(terminal_id, started, finished, time_zone, outcome, "
                     "records, recognised, epoch, clock_drift, first_clocking, last_clocking) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)");
    insert.Bind(1, d.terminal)
        .Bind(2, d.started)
        .Bind(3, d.finished)
        .Bind(4, d.timeZone)
        .Bind(5, outcome)
        .Bind(6, int64_t{d.delivered})
        .Bind(7, int64_t{d.recognised})
        .Bind(8, d.driftSeconds)
        .Bind(9, range.first)
        .Bind(10, range.last)
        .Run();
    const int64_t id = sqlite3_last_insert_rowid(db_);
    Statement(*this, "UPDATE downloads SET epoch = ? WHERE id = ?")
        .Bind(1, d.epoch ? d.epoch : id)
        .Bind(2, id)
        .Run();
    static const std::string kManyRows = ClockingsInsert(kRowsPerInsert);
    static const std::string kOneRow = ClockingsInsert(1);
    size_t next = 0;
    auto insertBy = [&](const std::string& sql, size_t rows) {
        if (d.clockings.size() - next < rows) return;
        Statement insertRows(*this, sql);
        insertRows.Bind(1, d.terminal).Bind(2, id);
        for (; d.clockings.size() - next >= rows; next += rows) {
            for (size_t r = 0; r < rows; ++r) {
                const ClockingRow& c = d.clockings[next + r];
                const int p = 3 + static_cast<int>(r) * kClockingParams;
                insertRows.Bind(p, int64_t{c.position})
                    .Bind(p + 1, c.record.card)
                    .Bind(p + 2, int64_t{c.record.key})
                    .Bind(p + 3, c.record.date)
                    .Bind(p + 4, c.record.time)
                    .BindNullIfEmpty(p + 5, c.timestamp)
                    .Bind(p + 6, int64_t{c.yearInferred})
                    .Bind(p + 7, int64_t{c.possibleRepeat});
            }
            insertRows.Run();
        }
    };
    insertBy(kManyRows, kRowsPerInsert);
    insertBy(kOneRow, 1);
    t.Commit();
    return id;
}

void SqliteStore::RecordEraseIntent(int64_t download, const std::string& at) {
    Transaction t(*this);
    Statement(*this, "UPDATE downloads SET erase_requested = ? WHERE id = ?")
        .Bind(1, at)
        .Bind(2, download)
        .Run();
    t.Commit();
}

void SqliteStore::RecordEraseOutcome(int64_t download, bool erased, const std::string& at) {
    Transaction t(*this);
    Statement(*this, "UPDATE downloads SET erased = ?, erase_finished = ? WHERE id = ?")
        .Bind(1, int64_t{erased})
        .Bind(2, at)
        .Bind(3, download)
        .Run();
    t.Commit();
}

void SqliteStore::AddEvent(const Event& e) {
    Transaction t(*this);
    Statement s(*this,
                "INSERT INTO events(terminal_id, at, kind, detail, drift_seconds) "
                "VALUES (?, ?, ?, ?, ?)");
    if (e.terminal) s.Bind(1, e.terminal);
    s.Bind(2, e.at).Bind(3, e.kind).Bind(4, e.detail).Bind(5, e.driftSeconds).Run();
    t.Commit();
}

std::vector<StoredClocking> SqliteStore::Clockings(const ClockingFilter& f) {
    Statement s(*this, SqliteClockingsQuery(f));
    if (!f.from.empty()) s.Bind(1, f.from);
    if (!f.to.empty()) s.Bind(2, f.to);
    if (!f.terminal.empty()) s.Bind(3, f.terminal);
    if (!f.card.empty()) s.Bind(4, f.card);
    std::vector<StoredClocking> out;
    while (s.Step()) {
        StoredClocking c;
        c.terminal = s.Text(0);
        c.terminalNumber = static_cast<int>(s.Int(1));
        c.download = s.Int(2);
        c.row.position = static_cast<int>(s.Int(3));
        c.row.record = {s.Text(4), static_cast<int>(s.Int(5)), s.Text(6), s.Text(7)};
        c.row.timestamp = s.Text(8);
        c.row.yearInferred = s.Int(9) != 0;
        c.row.possibleRepeat = s.Int(10) != 0;
        c.timeZone = s.Text(11);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<std::string> SqliteStore::TerminalNames() {
    Statement s(*this, "SELECT name FROM terminals ORDER BY name");
    std::vector<std::string> names;
    while (s.Step()) names.push_back(s.Text(0));
    return names;
}

std::vector<TerminalStatus> SqliteStore::Status() {
    Statement s(*this, SqliteStatusQuery());
    std::vector<TerminalStatus> out;
    while (s.Step()) {
        TerminalStatus t;
        t.key = {s.Text(1), s.Text(2), static_cast<int>(s.Int(3))};
        t.lastDownload = s.Text(4);
        t.clockings = s.Int(5);
        t.lastFailureAt = s.Text(6);
        t.lastFailure = s.Text(7);
        t.lastDrift = s.OptionalInt(8);
        t.lastDriftAt = s.Text(9);
        t.failuresInARow = static_cast<int>(s.Int(10));
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<DownloadSummary> SqliteStore::RecentDownloads(int perTerminal) {
    Statement s(*this,
                "SELECT d.id, t.name, d.finished, d.records, "
                "(SELECT count(*) FROM clockings WHERE download_id = d.id), "
                "(SELECT count(*) FROM clockings WHERE download_id = d.id AND possible_repeat), "
                "d.erase_requested IS NOT NULL, d.erased "
                "FROM downloads d JOIN terminals t ON t.id = d.terminal_id "
                "WHERE d.outcome = 'ok' AND d.id IN (SELECT id FROM downloads x "
                " WHERE x.terminal_id = d.terminal_id AND x.outcome = 'ok' "
                " ORDER BY id DESC LIMIT ?) "
                "ORDER BY t.name, d.id DESC");
    s.Bind(1, int64_t{perTerminal});
    std::vector<DownloadSummary> out;
    while (s.Step()) {
        DownloadSummary d;
        d.id = s.Int(0);
        d.terminal = s.Text(1);
        d.finished = s.Text(2);
        d.delivered = static_cast<int>(s.Int(3));
        d.stored = static_cast<int>(s.Int(4));
        d.possibleRepeats = static_cast<int>(s.Int(5));
        d.erase = OutcomeOf(s.Int(6) != 0, s.OptionalInt(7));
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace kelo::store
