#pragma once
// The store in an SQLite file: write-ahead logging, every commit synced to
// disk before it returns, the schema migrated forward on opening. Collectors
// that share the file claim a terminal through the file beside it
// (SqliteClaims.h), as they would through PostgreSQL's advisory locks.

#include <string>

#include "store/SqliteClaims.h"
#include "store/SqliteConnection.h"
#include "store/StoreBackend.h"

namespace kelo::store {

// How a read-only store reads the file's pages: copied into a cache of its
// own, or mapped straight from the system's file cache, which suits many
// short connections such as the web console's (a process that reads a year
// through one connection would count the pages it mapped as its memory).
enum class PageReads { Copied, Mapped };

class SqliteStore : public StoreBackend {
  public:
    // Read-write opens or creates the file (":memory:" for a private store)
    // and brings its schema up to date; read-only opens a store that exists
    // and is up to date, and changes nothing. The file is checked first
    // (StoreFile.h). Raises StoreError.
    explicit SqliteStore(const std::string& path, StoreAccess access = StoreAccess::ReadWrite,
                         PageReads reads = PageReads::Copied);

    int SchemaVersion();
    static int LatestSchemaVersion();

    int64_t EnsureTerminal(const TerminalKey& key) override;
    bool ClaimTerminal(int64_t terminal) override;
    void ReleaseTerminal(int64_t terminal) override;
    std::optional<HeldRecords> Held(int64_t terminal) override;
    int64_t CommitDownload(const NewDownload& download) override;
    void RecordEraseIntent(int64_t download, const std::string& at) override;
    void RecordEraseOutcome(int64_t download, bool erased, const std::string& at) override;
    void AddEvent(const Event& event) override;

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

  private:
    void PrepareForWriting();
    void CheckForReading();
    void Migrate();
    std::vector<int> AppliedMigrations();
    void InsertClockings(const NewDownload& download, int64_t id);
    // Within CommitDownload's transaction: gives `download` its id and the
    // next push sequence, and any download an older program left without.
    void SequenceDownloads(int64_t download);
    // The place in the push order a keep of this clocking gives it, in the
    // transaction that records it; none when it is kept already.
    std::optional<int64_t> PlaceOfKeep(int64_t download, int position);

    std::string path_;
    StoreAccess access_;
    PageReads reads_;
    SqliteConnection db_;
    SqliteClaims claims_;
};

}  // namespace kelo::store
