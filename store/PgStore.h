#pragma once
// The store in a PostgreSQL database that many collectors share: the same
// tables and rules as the SQLite store, the clockings of a download sent with
// COPY, every commit durable before it returns (synchronous_commit on), and
// each terminal owned by one collector at a time through an advisory lock
// held by the connection for the whole collection of that terminal.

#include <string>

#include "PgMessages.h"
#include "StoreBackend.h"

struct pg_conn;

namespace kelo::store {

class PgStore : public StoreBackend {
  public:
    // `conninfo`: a "postgresql://" URI (the scheme in any case) or
    // "key=value" words; what it leaves out comes from the PG* environment.
    // Read-write brings the schema up to date; read-only changes nothing and
    // refuses a schema that is not up to date. No message carries a password.
    // Raises StoreError.
    explicit PgStore(const std::string& conninfo, StoreAccess access = StoreAccess::ReadWrite);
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

    std::vector<std::string> TerminalNames() override;
    std::vector<StoredClocking> Clockings(const ClockingFilter& filter) override;
    std::vector<TerminalStatus> Status() override;
    std::vector<DownloadSummary> RecentDownloads(int perTerminal) override;

  private:
    class Result;
    class Transaction;
    // A parameter: nothing is SQL NULL.
    using Param = std::optional<std::string>;
    Result Run(const char* sql, const std::vector<Param>& params = {});
    void Execute(const char* sql);
    void Migrate();
    void Copy(const std::string& rows);
    [[noreturn]] void Fail(const std::string& what);

    PgSecrets secrets_;
    StoreAccess access_;
    std::string where_;  // for messages: the database, never the password
    pg_conn* conn_ = nullptr;
};

// True when `store` is a PostgreSQL URI, its scheme in any case.
bool IsPgConnectionString(const std::string& store);

}  // namespace kelo::store
