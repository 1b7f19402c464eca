#pragma once
// The store in a PostgreSQL database that many collectors share: the tables
// and rules of the SQLite store, the clockings of a download sent with
// COPY, every commit durable before it returns (synchronous_commit on), and
// each terminal owned by one collector at a time through an advisory lock
// held by the connection for the whole collection of that terminal.
//
// A replicated store (a URI that names several hosts, or one the site says
// is replicated) lets a terminal be erased only after a commit that a
// synchronous standby confirmed, on the primary that took it: a failover
// then loses nothing the terminals no longer hold. A commit whose wait for
// the standbys was cancelled, or whose answer was lost, is not known to be
// durable on any store, and is never followed by an erase.

#include <memory>
#include <string>

#include "store/PgParams.h"
#include "store/StoreBackend.h"

namespace kelo::store {

class PgConnection;
class PgResult;

struct PgStoreOptions {
    // Erase only after a commit a synchronous standby confirmed; a URI that
    // names several hosts makes the store replicated whatever this says.
    bool replicated = false;
};

class PgStore : public StoreBackend {
  public:
    // `conninfo`: a "postgresql://" URI (the scheme in any case) or
    // "key=value" words; what it leaves out comes from the PG* environment.
    // Read-write brings the schema up to date; read-only changes nothing and
    // refuses a schema that is not up to date. No message carries a password.
    // Raises StoreError, also for an old primary back after a failover.
    explicit PgStore(const std::string& conninfo, StoreAccess access = StoreAccess::ReadWrite,
                     const PgStoreOptions& options = {});
    ~PgStore() override;
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    int SchemaVersion();

    int64_t EnsureTerminal(const TerminalKey& key) override;
    bool ClaimTerminal(int64_t terminal) override;
    void ReleaseTerminal(int64_t terminal) override;
    std::optional<HeldRecords> Held(int64_t terminal) override;
    int64_t CommitDownload(const NewDownload& download) override;
    void RecordEraseIntent(int64_t download, const std::string& at) override;
    void RecordEraseOutcome(int64_t download, bool erased, const std::string& at) override;
    void AddEvent(const Event& event) override;
    std::string WhyNotErase() override;

    std::vector<std::string> TerminalNames() override;
    void EachClocking(const ClockingFilter& filter, const ClockingSink& each) override;
    std::vector<PersonRow> People() override;
    void ReplacePeople(const std::vector<PersonRow>& people) override;
    std::vector<TerminalStatus> Status() override;
    std::vector<DownloadSummary> RecentDownloads(int perTerminal) override;
    std::vector<FlaggedClocking> Flagged() override;
    std::vector<UserRow> Users() override;
    std::optional<UserRow> FindUser(const std::string& name) override;
    bool ChangeUser(UserChange change, const UserRow& user, const AuditEntry& audit) override;
    void AddAudit(const AuditEntry& audit) override;
    std::vector<AuditEntry> RecentAudit(int limit) override;
    std::vector<ClockingId> AddReviews(const std::vector<Review>& reviews) override;

    std::vector<OutboxClocking> ClockingsAfter(const OutboxCursor& after, size_t limit) override;
    OutboxCursor PushCursor(const std::string& destination) override;
    void RecordPush(const PushRecord& record) override;
    std::vector<ParkedClocking> Parked(const std::string& destination) override;
    PushStatus PushStatusOf(const std::string& destination) override;

    bool Replicated() const { return replicated_; }
    // "/run/pg:5432, primary, timeline 2".
    std::string Node() override;

  private:
    void Migrate();
    std::vector<int> AppliedMigrations();
    // Why the write just committed is not known to be durable; "" when it is.
    std::string Doubt();
    uint32_t PrimaryTimeline();
    // Within CommitDownload's transaction, as late as can be: gives
    // `download` its id and the next push sequence (and any download an older
    // program left without) under a lock held to the commit, so sequences
    // follow the order of the commits.
    void SequenceDownloads(int64_t download);
    // The place in the push order a keep of this clocking gives it, in the
    // transaction that records it; none when it is kept already.
    std::optional<int64_t> PlaceOfKeep(int64_t download, int position);
    // A write no erase depends on: the terminal's row, an erase's outcome,
    // an event.
    PgResult Bookkeeping(const char* sql, const std::vector<PgParam>& params);

    std::unique_ptr<PgConnection> db_;
    StoreAccess access_;
    bool replicated_ = false;
    uint32_t commitTimeline_ = 0;  // the primary's timeline at the last commit
    std::string doubt_;            // why the last write is not known durable
};

// True when `store` is a PostgreSQL URI, its scheme in any case.
bool IsPgConnectionString(const std::string& store);

}  // namespace kelo::store
