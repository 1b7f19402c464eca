/*
 * Keeps the collector's store in PostgreSQL behind one connection. The constructor connects (to
 * the writable host when replicated and read-write), refuses a primary whose timeline is below one
 * this process has already seen of its cluster, sets up the session, and then either checks the
 * schema version (read-only) or migrates. A download is written in one transaction: its row, its
 * clockings by binary COPY, and push sequences. Right after that commit, and after an erase
 * intent's, doubt_ is set to why the commit is not known to be on the synchronous standbys.
 * WhyNotErase reads doubt_ together with the timeline noted at commit, so it depends on one of
 * those two writes having run first. Writes that no erase waits for go through Bookkeeping.
 */
#include "store/PgStore.h"

#include <algorithm>
#include <cctype>

#include "store/ClaimGrace.h"
#include "store/PgBinaryCopy.h"
#include "store/PgConnection.h"
#include "store/PgReplication.h"
#include "store/PgRows.h"
#include "store/PgSchema.h"
#include "store/PgStatements.h"
#include "store/PgTransaction.h"
#include "store/SchemaVersion.h"
#include "store/SharedQueries.h"

namespace kelo::store {

namespace {

// A migration may rewrite a table of millions of rows.
constexpr int kMigrationBoundMs = 600000;
// The clockings of a report may be sorted for a while before the first
// row comes.
constexpr int kReadBoundMs = 600000;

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

PgStore::PgStore(const std::string& conninfo, StoreAccess access, const PgStoreOptions& options)
    : access_(access), replicated_(options.replicated || NamesSeveralHosts(conninfo)) {
    // Of several hosts, the one that takes writes.
    std::vector<PgConnectDefault> writer;
    // Only a read-write store asks libpq for the writable host; a read-only one may land on a
    // standby, which it can use.
    if (replicated_ && access_ == StoreAccess::ReadWrite)
        writer.push_back({"target_session_attrs", "read-write", "PGTARGETSESSIONATTRS"});
    db_ = std::make_unique<PgConnection>(conninfo, writer);
    const PgNode node = ReadNode(*db_);
    // A standby reports timeline 0 and is not noted. For example, if this process saw timeline 3
    // of the cluster and now reaches a primary on 2, highest is 3 and the connection is refused.
    if (!node.standby) {
        const uint32_t highest = NoteTimeline(node.systemId, node.timeline);
        if (node.timeline < highest)
            throw StoreError(db_->Where() + " (" + db_->Server() +
                             "): refused: a primary on timeline " + std::to_string(node.timeline) +
                             ", but this cluster has been on timeline " + std::to_string(highest) +
                             ": an old primary is back after a failover; fence it (stop it, or "
                             "take it out of the store's URI)");
    }
    db_->Execute(pg::kQuietNotices);
    db_->Execute(pg::kNoJit);
    if (access_ == StoreAccess::ReadOnly) {
        // A SELECT-only role and a standby serve as well as the collector's
        // own role.
        db_->Execute(pg::kReadOnlySession);
        // Without the versions table the store counts as version 0; a read-only session cannot
        // create it, so it checks the version and never migrates.
        const bool made = db_->Run(pg::kHasVersions).Bool(0, 0);
        CheckSchemaVersion(db_->Where(),
                           made ? EffectiveSchemaVersion(AppliedMigrations(), PgMigrations()) : 0,
                           PgMigrations().back().version, access_);
        return;
    }
    // Set before Migrate, so migrations and every later commit wait for the synchronous standbys
    // too.
    db_->Execute(pg::kSyncCommit);
    Migrate();
}

PgStore::~PgStore() = default;

// Must run right after the commit: NotConfirmedByStandbys first measures against the WAL the
// server has flushed at that moment. Only the first warning taken is reported.
std::string PgStore::Doubt() {
    for (const std::string& warning : db_->TakeWarnings())
        return "the commit's wait for a synchronous standby ended early (" + warning +
               "): it is on this server, not known to be on a standby";
    if (!replicated_) return "";
    return NotConfirmedByStandbys(*db_);
}

// Returns 0 on a standby; on a primary it records the timeline, so a later lower one is refused.
uint32_t PgStore::PrimaryTimeline() {
    const PgNode node = ReadNode(*db_);
    if (node.standby) return 0;
    NoteTimeline(node.systemId, node.timeline);
    return node.timeline;
}

// doubt_ takes precedence. For example, a commit on timeline 4 followed by a promotion to 5 gives
// 5 != 4, so the erase is refused. A commit whose node read as a standby has commitTimeline_ 0,
// which never matches a primary's timeline.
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

// Without replication it runs as a single autocommitted statement. With replication it needs its
// own transaction, because SET LOCAL lasts only until that transaction's commit.
PgResult PgStore::Bookkeeping(const char* sql, const std::vector<PgParam>& params) {
    if (!replicated_) return db_->Run(sql, params);
    // What no erase waits for need not wait for the standbys either: with
    // them all gone, a terminal then costs one bounded wait, its commit's.
    PgTransaction t(*db_);
    db_->Execute(pg::kLocalCommitOnly);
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
    PgResult r = db_->Run(pg::kSchemaVersion);
    return static_cast<int>(r.Int(0, 0));
}

std::vector<int> PgStore::AppliedMigrations() {
    PgRows rows(db_->Run(pg::kAppliedVersions));
    std::vector<int> applied;
    while (rows.Next()) applied.push_back(static_cast<int>(rows.Int(0)));
    return applied;
}

// The advisory lock is taken before the versions table is created and read, so collectors that
// start together migrate one after another. The version is checked before any migration runs.
// Missing versions are found by membership, not by the highest one, so a gap is filled too. The
// transaction commits only after every missing migration has run.
void PgStore::Migrate() {
    PgLongerBound bound(*db_, kMigrationBoundMs);
    PgTransaction t(*db_);
    db_->Run(pg::kMigrationLock);
    db_->Execute(pg::kCreateVersions);
    const std::vector<int> applied = AppliedMigrations();
    CheckSchemaVersion(db_->Where(), EffectiveSchemaVersion(applied, PgMigrations()),
                       PgMigrations().back().version, access_);
    for (const Migration& m : PgMigrations()) {
        if (std::find(applied.begin(), applied.end(), m.version) != applied.end()) continue;
        db_->Execute(std::string(m.sql).c_str());
        db_->Run(pg::kAddVersion, {IntParam(m.version)});
    }
    t.Commit();
}

// An upsert on the name: a known terminal keeps its id and takes the new line and number.
int64_t PgStore::EnsureTerminal(const TerminalKey& key) {
    return Bookkeeping(pg::kEnsureTerminal, {key.name, key.line, IntParam(key.number)}).Int(0, 0);
}

// The lock belongs to the connection, not to a transaction, so it holds across the collection's
// commits; ClaimWithinGrace decides whether and how the attempt is repeated.
bool PgStore::ClaimTerminal(int64_t terminal) {
    return ClaimWithinGrace(
        [&] { return db_->Run(pg::kClaimTerminal, {IntParam(terminal)}).Bool(0, 0); });
}

void PgStore::ReleaseTerminal(int64_t terminal) {
    db_->Run(pg::kReleaseTerminal, {IntParam(terminal)});
}

// The run of held records goes from the epoch's download to the last one, unless the last one
// erased the terminal.
std::optional<HeldRecords> PgStore::Held(int64_t terminal) {
    PgRows last(db_->Run(pg::Shared().lastDownload.c_str(), {IntParam(terminal)}));
    if (!last.Next()) return std::nullopt;
    HeldRecords held = LastDownloadOf(last);
    // After an erase the terminal's earlier records no longer matter.
    if (held.erase == EraseOutcome::Erased) return held;
    PgRows rows(db_->Run(pg::Shared().heldRun.c_str(),
                         {IntParam(terminal), IntParam(held.epoch), IntParam(held.download)}));
    while (rows.Next()) held.records.push_back(HeldRecordOf(rows));
    return held;
}

// The tenth parameter is the number of clockings stored. An epoch of 0 makes the download its own
// epoch.
int64_t PgStore::CommitDownload(const NewDownload& d) {
    PgTransaction t(*db_);
    PgResult inserted =
        db_->Run(pg::kInsertDownload,
                 {IntParam(d.terminal), d.started, d.finished, d.timeZone,
                  d.failure.empty() ? "ok" : "failed", IntParam(d.delivered),
                  IntParam(d.recognised), IntParam(d.epoch), OptionalIntParam(d.driftSeconds),
                  IntParam(static_cast<int64_t>(d.clockings.size()))});
    const int64_t id = inserted.Int(0, 0);
    if (!d.clockings.empty()) {
        db_->Run(pg::kCopyClockings);
        PgBinaryCopy rows(d.clockings.size() * 110);
        for (const ClockingRow& c : d.clockings) {
            rows.BeginRow(pg::kClockingFields);
            rows.Int8(d.terminal);
            rows.Int8(id);
            rows.Int4(c.position);
            rows.Bytes(c.record.card);
            rows.Int4(c.record.key);
            rows.Bytes(c.record.date);
            rows.Bytes(c.record.time);
            // An empty timestamp is stored as NULL, which the clockings query sorts first.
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
    SequenceDownloads(id);
    // Read inside the transaction, so it is the timeline of the server that takes this commit.
    if (replicated_) commitTimeline_ = PrimaryTimeline();
    t.Commit();
    doubt_ = Doubt();
    return id;
}

// Runs as an autocommitted statement under the session's synchronous_commit = on. Taking the
// warnings first leaves Doubt only those from this commit.
void PgStore::RecordEraseIntent(int64_t download, const std::string& at) {
    // Its own commit: it must be as durable as the download's before the
    // erase is sent.
    db_->TakeWarnings();
    db_->Run(pg::kEraseIntent, {at, IntParam(download)});
    doubt_ = Doubt();
}

void PgStore::RecordEraseOutcome(int64_t download, bool erased, const std::string& at) {
    Bookkeeping(pg::kEraseOutcome, {BoolParam(erased), at, IntParam(download)});
}

void PgStore::AddEvent(const Event& e) {
    // Terminal 0 becomes NULL, an event of no terminal.
    Bookkeeping(pg::kAddEvent, {e.terminal ? IntParam(e.terminal) : std::nullopt, e.at, e.kind,
                                e.detail, OptionalIntParam(e.driftSeconds)});
}

// Empty filter fields become NULL, which the query reads as no filter. Batches are fetched until
// one comes back empty. The cursor lives only inside the transaction, so the commit closes it.
void PgStore::EachClocking(const ClockingFilter& f, const ClockingSink& each) {
    PgLongerBound bound(*db_, kReadBoundMs);
    // The server sorts the period as for one result; the rows come over a
    // batch at a time.
    PgTransaction t(*db_);
    db_->Run(pg::DeclareClockingsCursor().c_str(), {NullIfEmpty(f.from), NullIfEmpty(f.to),
                                                    NullIfEmpty(f.terminal), NullIfEmpty(f.card)});
    for (;;) {
        PgRows rows(db_->Run(pg::kFetchClockings));
        bool any = false;
        while (rows.Next()) {
            any = true;
            each(ClockingOf(rows));
        }
        if (!any) break;
    }
    t.Commit();  // it wrote nothing
}

std::vector<PersonRow> PgStore::People() {
    PgRows rows(db_->Run(pg::Shared().people.c_str()));
    return ReadRows(rows, PersonOf);
}

// Deleting and inserting in one transaction means other sessions see either the old list or the
// new one.
void PgStore::ReplacePeople(const std::vector<PersonRow>& people) {
    PgTransaction t(*db_);
    db_->Run(kDeletePeople);
    for (const PersonRow& p : people)
        db_->Run(pg::Shared().insertPerson.c_str(),
                 {p.card, p.employee, p.name, p.department, NullIfEmpty(p.validFrom),
                  NullIfEmpty(p.validTo)});
    t.Commit();
}

std::vector<std::string> PgStore::TerminalNames() {
    PgResult r = db_->Run(pg::kTerminalNames);
    std::vector<std::string> names;
    for (int i = 0; i < r.Rows(); ++i) names.push_back(r.Text(i, 0));
    return names;
}

std::vector<TerminalStatus> PgStore::Status() {
    PgRows rows(db_->Run(pg::Shared().status.c_str()));
    return ReadRows(rows, StatusOf);
}

std::vector<DownloadSummary> PgStore::RecentDownloads(int perTerminal) {
    PgRows rows(db_->Run(pg::Shared().recentDownloads.c_str(), {IntParam(perTerminal)}));
    return ReadRows(rows, SummaryOf);
}

std::vector<FlaggedClocking> PgStore::Flagged() {
    PgRows rows(db_->Run(pg::Shared().flagged.c_str()));
    return ReadRows(rows, FlaggedOf);
}

// First pass: every clocking must be flagged, and its download id is collected. If any is refused,
// the refused list is returned before anything is written, so downloads[i] always matches
// reviews[i] in the second pass. Only a keep gets a push place; a drop gets NULL.
std::vector<ClockingId> PgStore::AddReviews(const std::vector<Review>& reviews) {
    PgTransaction t(*db_);
    std::vector<ClockingId> refused;
    std::vector<int64_t> downloads;
    for (const Review& r : reviews) {
        PgRows flagged(db_->Run(pg::Shared().flaggedById.c_str(),
                                {r.clocking.download, IntParam(r.clocking.position)}));
        if (flagged.Next())
            downloads.push_back(flagged.Int(0));
        else
            refused.push_back(r.clocking);
    }
    if (!refused.empty()) return refused;
    for (size_t i = 0; i < reviews.size(); ++i) {
        const Review& r = reviews[i];
        std::optional<int64_t> place;
        if (r.decision == ReviewDecision::Keep)
            place = PlaceOfKeep(downloads[i], r.clocking.position);
        db_->Run(pg::kAddReview, {IntParam(downloads[i]), IntParam(r.clocking.position),
                                  ReviewDecisionName(r.decision), r.by, r.account, r.at,
                                  place ? IntParam(*place) : std::nullopt});
    }
    t.Commit();
    return {};
}

}  // namespace kelo::store
