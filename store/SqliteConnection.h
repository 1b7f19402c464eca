#pragma once
// One open SQLite database and the statements prepared on it, all closed
// with it: the statements are finalized before the database is closed.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace kelo::store {

class SqliteConnection {
  public:
    // Opens `path` with sqlite3_open_v2's `flags`. Raises StoreError.
    SqliteConnection(const std::string& path, int flags);

    sqlite3* Handle() const { return db_.get(); }

    // Every statement of `sql` in turn. Raises StoreError.
    void Execute(const char* sql);
    // The same after a failure, which is not to be hidden by another; raises
    // nothing.
    void TryExecute(const char* sql) noexcept;
    // Prepared on first use and kept while the connection is open: a
    // collector runs the same few statements for every download.
    sqlite3_stmt* Prepared(const std::string& sql);
    int64_t LastInsertId() const;

    // Raises StoreError: the file, what failed and SQLite's message.
    [[noreturn]] void Fail(const std::string& what) const;

  private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    struct Finalize {
        void operator()(sqlite3_stmt* stmt) const;
    };

    std::string path_;
    std::unique_ptr<sqlite3, Close> db_;
    std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, Finalize>> prepared_;
};

}  // namespace kelo::store
