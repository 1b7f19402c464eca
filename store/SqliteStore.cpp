#include "store/SqliteStore.h"

#include <algorithm>

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "store/ClaimGrace.h"
#include "store/SchemaVersion.h"
#include "store/SharedQueries.h"
#include "store/SqlitePeriodRead.h"
#include "store/SqliteSchema.h"
#include "store/SqliteStatement.h"
#include "store/SqliteStatements.h"
#include "store/SqliteTransaction.h"
#include "store/StableId.h"
#include "store/StoreFile.h"

namespace kelo::store {

namespace {

// The file checked (or made, for a writer), then opened.
SqliteConnection OpenFile(const std::string& path, StoreAccess access) {
    const bool readOnly = access == StoreAccess::ReadOnly;
    // ":memory:" has no file to check. A reader refuses a path that holds no store rather than
    // making one there; a writer creates it.
    if (path != ":memory:" && !CheckStoreFile(path)) {
        if (readOnly)
            throw StoreError(path +
                             ": no store here (nothing was collected into it; check the path, "
                             "or give the collector's --config)");
        CreateStoreFile(path);
    }
    const int mode = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // NOMUTEX leaves the connection unserialized by SQLite, so it must not be used by two threads
    // at once. NOFOLLOW refuses a path that is a symbolic link.
    SqliteConnection db(path, mode | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW);
    // A locked database is retried for up to 10000 ms before a statement fails as busy.
    sqlite3_busy_timeout(db.Handle(), 10000);
    return db;
}

struct TimestampRange {
    std::string first;  // "" when no clocking has a readable timestamp, never NULL
    std::string last;
};

// Timestamps are compared as text, and empty (unreadable) ones are skipped. For example, clockings
// with timestamps "", T2 and T1, where T1 < T2, give {T1, T2}. If none is readable the result is
// {"", ""}, which the period queries treat as a download with no readable timestamp.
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

}  // namespace

SqliteStore::SqliteStore(const std::string& path, StoreAccess access, PageReads reads)
    : path_(path), access_(access), reads_(reads), db_(OpenFile(path, access)), claims_(path) {
    if (access_ == StoreAccess::ReadOnly) {
        CheckForReading();
        return;
    }
    PrepareForWriting();
    Migrate();
}

void SqliteStore::PrepareForWriting() {
    db_.Execute(sqlite::kPageSize);
    db_.Execute(sqlite::kForeignKeys);
    // The write-ahead log and its persistence apply only to a file; a store in memory keeps the
    // default journal.
    if (path_ != ":memory:") {
        db_.Execute(sqlite::kWriteAheadLog);
        // The log and its index stay when the last writer closes, so that a
        // reader without write access to the folder can open the store.
        int persist = 1;
        sqlite3_file_control(db_.Handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        db_.Execute(sqlite::kLogSizeLimit);
    }
    db_.Execute(sqlite::kSyncEveryCommit);
    db_.Execute(sqlite::kCacheSize);
}

void SqliteStore::CheckForReading() {
    try {
        db_.Execute(sqlite::kQueryOnly);
        if (reads_ == PageReads::Mapped) db_.Execute(sqlite::kMapForReading);
        SqliteStatement made(db_, sqlite::kHasVersions);
        // The count is above 0 only when the table of versions exists. Without that table the
        // store counts as version 0, so no query touches a table that is not there.
        const bool hasVersions = made.Next() && made.Int(0) > 0;
        CheckSchemaVersion(
            path_,
            hasVersions ? EffectiveSchemaVersion(AppliedMigrations(), SqliteMigrations()) : 0,
            LatestSchemaVersion(), access_);
    } catch (const StoreError& e) {
        // A store the collector writes keeps its log and the log's index
        // beside it; a store last closed by an older kelo has none, and
        // SQLite cannot make them where the reader may not write.
        const std::string folder = std::filesystem::path(path_).parent_path().string();
        // The original error is kept when the cause cannot be missing -wal/-shm files: a store in
        // memory, an -shm file beside the store, or a folder the reader may write to. Only
        // otherwise is the hint added.
        if (path_ == ":memory:" || std::filesystem::exists(path_ + "-shm") ||
            access(folder.empty() ? "." : folder.c_str(), W_OK) == 0)
            throw;
        throw StoreError(std::string(e.what()) + " (a reader without write access to the " +
                         "folder needs the store's -wal and -shm files, which kelo collect " +
                         "leaves beside it from its next run on)");
    }
}

int SqliteStore::LatestSchemaVersion() {
    // The latest version is the last entry in the list of migrations, so that list must stay in
    // ascending order.
    return SqliteMigrations().back().version;
}

int SqliteStore::SchemaVersion() {
    SqliteStatement s(db_, sqlite::kSchemaVersion);
    return s.Next() ? static_cast<int>(s.Int(0)) : 0;
}

std::vector<int> SqliteStore::AppliedMigrations() {
    SqliteStatement s(db_, sqlite::kAppliedVersions);
    std::vector<int> applied;
    while (s.Next()) applied.push_back(static_cast<int>(s.Int(0)));
    return applied;
}

void SqliteStore::Migrate() {
    SqliteTransaction t(db_);
    db_.Execute(sqlite::kCreateVersions);
    // Migrations are skipped by membership in the applied list, not by the highest version, so a
    // version missing from the middle is still applied. The version check runs before any
    // migration does.
    const std::vector<int> applied = AppliedMigrations();
    CheckSchemaVersion(path_, EffectiveSchemaVersion(applied, SqliteMigrations()),
                       LatestSchemaVersion(), access_);
    for (const Migration& m : SqliteMigrations()) {
        if (std::find(applied.begin(), applied.end(), m.version) != applied.end()) continue;
        // Each migration is recorded right after its SQL runs, and Commit is reached only once
        // every pending one has run.
        db_.Execute(std::string(m.sql).c_str());
        SqliteStatement(db_, sqlite::kAddVersion).Bind(1, int64_t{m.version}).Run();
    }
    t.Commit();
}

int64_t SqliteStore::EnsureTerminal(const TerminalKey& key) {
    SqliteTransaction t(db_);
    SqliteStatement(db_, sqlite::kEnsureTerminal)
        .Bind(1, key.name)
        .Bind(2, key.line)
        .Bind(3, int64_t{key.number})
        .Run();
    // The upsert may update an existing row, where no insert id is produced, so the id is read
    // back by name within the same transaction.
    SqliteStatement id(db_, sqlite::kTerminalId);
    id.Bind(1, key.name);
    if (!id.Next()) db_.Fail("terminal " + key.name);
    const int64_t result = id.Int(0);
    t.Commit();
    return result;
}

bool SqliteStore::ClaimTerminal(int64_t terminal) {
    // No other connection can see a store in memory, so no claim is needed.
    if (path_ == ":memory:") return true;  // no other connection can see it
    return ClaimWithinGrace([&] { return claims_.TryClaim(terminal); });
}

void SqliteStore::ReleaseTerminal(int64_t terminal) {
    claims_.Release(terminal);
}

std::optional<HeldRecords> SqliteStore::Held(int64_t terminal) {
    SqliteStatement last(db_, sqlite::Shared().lastDownload);
    last.Bind(1, terminal);
    // No row means the terminal has no download yet, so nothing is held.
    if (!last.Next()) return std::nullopt;
    HeldRecords held = LastDownloadOf(last);
    // After an erase the terminal's earlier records no longer matter.
    if (held.erase == EraseOutcome::Erased) return held;
    // The records held are those from the download's epoch up to the download itself.
    SqliteStatement rows(db_, sqlite::Shared().heldRun);
    rows.Bind(1, terminal).Bind(2, held.epoch).Bind(3, held.download);
    while (rows.Next()) held.records.push_back(HeldRecordOf(rows));
    return held;
}

int64_t SqliteStore::CommitDownload(const NewDownload& d) {
    SqliteTransaction t(db_);
    const TimestampRange range = RangeOf(d.clockings);
    SqliteStatement(db_, sqlite::kInsertDownload)
        .Bind(1, d.terminal)
        .Bind(2, d.started)
        .Bind(3, d.finished)
        .Bind(4, d.timeZone)
        .Bind(5, d.failure.empty() ? "ok" : "failed")
        .Bind(6, int64_t{d.delivered})
        .Bind(7, int64_t{d.recognised})
        .Bind(8, d.driftSeconds)
        .Bind(9, range.first)
        .Bind(10, range.last)
        .Bind(11, static_cast<int64_t>(d.clockings.size()))
        .Run();
    const int64_t id = db_.LastInsertId();
    // The row went in with epoch 0, because the epoch may be the row's own id, which is only known
    // after the insert. For example, a download given epoch 0 that gets id 57 is stored with epoch
    // 57: it starts a new epoch.
    SqliteStatement(db_, sqlite::kSetEpoch).Bind(1, d.epoch ? d.epoch : id).Bind(2, id).Run();
    // Clockings reference the new id, so they follow the row. The sequencing runs after them,
    // still in this transaction, so everything lands in one commit.
    InsertClockings(d, id);
    SequenceDownloads(id);
    t.Commit();
    return id;
}

// The download's texts are bound uncopied: they outlive every step here.
void SqliteStore::InsertClockings(const NewDownload& d, int64_t id) {
    // Both statement texts are built once. The 64-row form serves the bulk of the clockings and
    // the one-row form serves the remainder.
    static const std::string kManyRows = sqlite::ClockingsInsert(sqlite::kRowsPerInsert);
    static const std::string kOneRow = sqlite::ClockingsInsert(1);
    size_t next = 0;
    // For example, 150 clockings take two 64-row runs (128 rows), then 22 one-row runs. The 64-row
    // statement is bound to the terminal and download once, for all its runs.
    auto insertBy = [&](const std::string& sql, size_t rows) {
        // Fewer than `rows` clockings left means this form is not prepared at all. `next` never
        // passes the size, so the unsigned subtraction cannot wrap.
        if (d.clockings.size() - next < rows) return;
        SqliteStatement insert(db_, sql);
        insert.Bind(1, d.terminal).Bind(2, id);
        for (; d.clockings.size() - next >= rows; next += rows) {
            for (size_t r = 0; r < rows; ++r) {
                const ClockingRow& c = d.clockings[next + r];
                // Row r's parameters start at 3 + 8r; row 1, for example, uses ?11 to ?18, with
                // ?16 its timestamp.
                const int p = 3 + static_cast<int>(r) * sqlite::kClockingParams;
                insert.Bind(p, int64_t{c.position})
                    .BindUncopied(p + 1, c.record.card)
                    .Bind(p + 2, int64_t{c.record.key})
                    .BindUncopied(p + 3, c.record.date)
                    .BindUncopied(p + 4, c.record.time)
                    .Bind(p + 6, int64_t{c.yearInferred})
                    .Bind(p + 7, int64_t{c.possibleRepeat});
                // An unreadable timestamp is stored as NULL rather than as an empty text, in line
                // with the schema.
                if (c.timestamp.empty()) {
                    insert.BindNull(p + 5);
                } else {
                    insert.BindUncopied(p + 5, c.timestamp);
                }
            }
            insert.Run();
        }
    };
    insertBy(kManyRows, sqlite::kRowsPerInsert);
    insertBy(kOneRow, 1);
}

void SqliteStore::RecordEraseIntent(int64_t download, const std::string& at) {
    SqliteTransaction t(db_);
    SqliteStatement(db_, sqlite::kEraseIntent).Bind(1, at).Bind(2, download).Run();
    t.Commit();
}

void SqliteStore::RecordEraseOutcome(int64_t download, bool erased, const std::string& at) {
    SqliteTransaction t(db_);
    SqliteStatement(db_, sqlite::kEraseOutcome)
        .Bind(1, int64_t{erased})
        .Bind(2, at)
        .Bind(3, download)
        .Run();
    t.Commit();
}

void SqliteStore::AddEvent(const Event& e) {
    SqliteTransaction t(db_);
    SqliteStatement s(db_, sqlite::kAddEvent);
    // A terminal of 0 leaves ?1 unbound, which SQLite reads as NULL: an event with no terminal.
    if (e.terminal) s.Bind(1, e.terminal);
    s.Bind(2, e.at).Bind(3, e.kind).Bind(4, e.detail).Bind(5, e.driftSeconds).Run();
    t.Commit();
}

void SqliteStore::EachClocking(const ClockingFilter& f, const ClockingSink& each) {
    // Only a filter with a first or last day goes through the period reader. Without a reader
    // function (a store in memory), ReadSqlitePeriod reads on this thread through `db_`.
    if (!f.from.empty() || !f.to.empty()) {
        // A file's period is read through a reader of its own, beside `each`.
        std::function<SqliteConnection()> openReader;
        if (path_ != ":memory:")
            openReader = [this] {
                SqliteConnection reader = OpenFile(path_, StoreAccess::ReadOnly);
                if (reads_ == PageReads::Mapped) reader.Execute(sqlite::kMapForReading);
                return reader;
            };
        return ReadSqlitePeriod(db_, openReader, f, each);
    }
    SqliteStatement s(db_, sqlite::ClockingsQuery(f));
    // The query contains only the conditions the filter sets, so exactly those parameters are
    // bound.
    if (!f.terminal.empty()) s.Bind(3, f.terminal);
    if (!f.card.empty()) s.Bind(4, f.card);
    while (s.Next()) each(ClockingOf(s));
}

std::vector<PersonRow> SqliteStore::People() {
    SqliteStatement s(db_, sqlite::Shared().people);
    return ReadRows(s, PersonOf);
}

void SqliteStore::ReplacePeople(const std::vector<PersonRow>& people) {
    SqliteTransaction t(db_);
    // The old list is deleted and the new one inserted in the same transaction, so a reader sees
    // either list whole, never a mix.
    db_.Execute(kDeletePeople);
    for (const PersonRow& p : people) {
        SqliteStatement insert(db_, sqlite::Shared().insertPerson);
        insert.Bind(1, p.card).Bind(2, p.employee).Bind(3, p.name).Bind(4, p.department);
        // An empty date means no bound and is stored as NULL.
        if (p.validFrom.empty())
            insert.BindNull(5);
        else
            insert.Bind(5, p.validFrom);
        if (p.validTo.empty())
            insert.BindNull(6);
        else
            insert.Bind(6, p.validTo);
        insert.Run();
    }
    t.Commit();
}

std::vector<std::string> SqliteStore::TerminalNames() {
    SqliteStatement s(db_, sqlite::kTerminalNames);
    std::vector<std::string> names;
    while (s.Next()) names.push_back(s.Text(0));
    return names;
}

std::vector<TerminalStatus> SqliteStore::Status() {
    SqliteStatement s(db_, sqlite::Shared().status);
    return ReadRows(s, StatusOf);
}

std::vector<DownloadSummary> SqliteStore::RecentDownloads(int perTerminal) {
    SqliteStatement s(db_, sqlite::Shared().recentDownloads);
    s.Bind(1, int64_t{perTerminal});
    return ReadRows(s, SummaryOf);
}

std::vector<FlaggedClocking> SqliteStore::Flagged() {
    SqliteStatement s(db_, sqlite::Shared().flagged);
    return ReadRows(s, FlaggedOf);
}

std::vector<ClockingId> SqliteStore::AddReviews(const std::vector<Review>& reviews) {
    SqliteTransaction t(db_);
    std::vector<ClockingId> refused;
    std::vector<int64_t> downloads;
    // The first pass checks every review before any is written. Each found row gives the
    // clocking's download id, so `downloads[i]` lines up with `reviews[i]`.
    for (const Review& r : reviews) {
        SqliteStatement flagged(db_, sqlite::Shared().flaggedById);
        flagged.Bind(1, r.clocking.download).Bind(2, int64_t{r.clocking.position});
        if (flagged.Next())
            downloads.push_back(flagged.Int(0));
        else
            refused.push_back(r.clocking);
    }
    // One clocking that is not flagged refuses the whole call: the refused ids come back and
    // Commit is never reached, so no review is written.
    if (!refused.empty()) return refused;
    for (size_t i = 0; i < reviews.size(); ++i) {
        const Review& r = reviews[i];
        std::optional<int64_t> place;
        // Only a keep takes a place in the push sequence (?7); a drop stores NULL there.
        if (r.decision == ReviewDecision::Keep)
            place = PlaceOfKeep(downloads[i], r.clocking.position);
        SqliteStatement add(db_, sqlite::kAddReview);
        if (place)
            add.Bind(7, *place);
        else
            add.BindNull(7);
        add.Bind(1, downloads[i])
            .Bind(2, int64_t{r.clocking.position})
            .Bind(3, std::string(ReviewDecisionName(r.decision)))
            .Bind(4, r.by)
            .Bind(5, r.account)
            .Bind(6, r.at)
            .Run();
    }
    t.Commit();
    // An empty list means every review was written.
    return {};
}

}  // namespace kelo::store
