#pragma once
// The store in an SQLite file: write-ahead logging, every commit synced to
// disk before it returns, the schema migrated forward on opening. Collectors
// that share the file claim a terminal through a lock on one byte of the
// file beside it ("attendance.db-claims"), as they would through
// PostgreSQL's advisory locks.

#include <memory>
#include <string>
#include <unordered_map>

#include "StoreBackend.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kelo::store {

class SqliteStore : public StoreBackend {
  public:
    // Read-write opens or creates the file (":memory:" for a private store)
    // and brings its schema up to date; read-only opens a store that exists
    // and is up to date, and changes nothing. The file is checked first
    // (StoreFile.h). Raises StoreError.
    explicit SqliteStore(const std::string& path, StoreAccess access = StoreAccess::ReadWrite);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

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
    std::vector<StoredClocking> Clockings(const ClockingFilter& filter) override;
    std::vector<TerminalStatus> Status() override;
    std::vector<DownloadSummary> RecentDownloads(int perTerminal) override;

  private:
    class Statement;
    class Transaction;
    void Open();
    void CheckForReading();
    void Close();
    void Execute(const char* sql);
    void Migrate();
    sqlite3_stmt* Prepared(const std::string& sql);
    [[noreturn]] void Fail(const std::string& what);
    bool LockClaim(int64_t terminal, short type);

    std::string path_;
    StoreAccess access_;
    sqlite3* db_ = nullptr;
    int claims_ = -1;  // the claims file, opened with the first claim
    // Prepared once and kept while the store is open: a collector runs the
    // same few statements for every download.
    std::unordered_map<std::string, sqlite3_stmt*> prepared_;
};

}  // namespace kelo::store
