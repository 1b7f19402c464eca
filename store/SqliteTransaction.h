#pragma once
// A write transaction on an SQLite store, rolled back unless committed.
// BEGIN IMMEDIATE takes the write lock at once, so a reader that becomes a
// writer half-way cannot deadlock against another collector.

#include "store/SqliteConnection.h"
#include "store/SqliteStatements.h"

namespace kelo::store {

class SqliteTransaction {
  public:
    explicit SqliteTransaction(SqliteConnection& db) : db_(db) { db_.Execute(sqlite::kBegin); }
    ~SqliteTransaction() {
        if (!done_) db_.TryExecute(sqlite::kRollback);
    }
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    void Commit() {
        db_.Execute(sqlite::kCommit);
        done_ = true;
    }

  private:
    SqliteConnection& db_;
    bool done_ = false;
};

}  // namespace kelo::store
