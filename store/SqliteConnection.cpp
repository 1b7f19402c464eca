/*
 * Owns one sqlite3 handle and a cache of statements keyed by their exact SQL text, each released
 * by its unique_ptr deleter. Execute runs whole scripts, Prepared returns cached statements, and
 * Fail turns SQLite's last error into a StoreError that names the file and the step that failed.
 */
#include "store/SqliteConnection.h"

#include <sqlite3.h>

#include "store/StoreBackend.h"

namespace kelo::store {

void SqliteConnection::Close::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

void SqliteConnection::Finalize::operator()(sqlite3_stmt* stmt) const {
    sqlite3_finalize(stmt);
}

SqliteConnection::SqliteConnection(const std::string& path, int flags) : path_(path) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // The handle is adopted before rc is checked, so that a failed open still closes it and Fail
    // can read its error message.
    db_.reset(db);  // a handle comes back even when the open failed
    if (rc != SQLITE_OK) Fail("open");
}

void SqliteConnection::Execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message sqlite3_exec wrote is preferred; when it gave none, the connection's last
        // error is used instead.
        std::string text = message ? message : sqlite3_errmsg(db_.get());
        sqlite3_free(message);
        throw StoreError(path_ + ": " + text);
    }
}

void SqliteConnection::TryExecute(const char* sql) noexcept {
    // Any error is ignored, and no message is asked for, so nothing has to be freed.
    sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
}

sqlite3_stmt* SqliteConnection::Prepared(const std::string& sql) {
    auto found = prepared_.find(sql);
    // Only identical text finds a cached statement; the same query spelled differently is prepared
    // and kept a second time.
    if (found != prepared_.end()) return found->second.get();
    sqlite3_stmt* made = nullptr;
    const int rc = sqlite3_prepare_v3(db_.get(), sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &made, nullptr);
    // The statement is owned before rc is checked, so one made despite a failure is still
    // finalized.
    std::unique_ptr<sqlite3_stmt, Finalize> stmt(made);
    if (rc != SQLITE_OK) Fail("prepare");
    return prepared_.emplace(sql, std::move(stmt)).first->second.get();
}

int64_t SqliteConnection::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_.get());
}

void SqliteConnection::Fail(const std::string& what) const {
    throw StoreError(path_ + ": " + what + ": " +
                     (db_ ? sqlite3_errmsg(db_.get()) : "out of memory"));
}

}  // namespace kelo::store
