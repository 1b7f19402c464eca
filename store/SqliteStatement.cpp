/*
 * Wraps a statement that the connection keeps prepared. The constructor takes it from the
 * connection, the binds return the object so that calls chain, and the column readers read the row
 * the last Next stepped to. A failing bind or step goes to the connection's Fail, as "bind" or
 * "step". When the object goes, its deleter neither finalizes the statement nor gives it back, so
 * the connection's prepared copy stays for the next use.
 */
#include "store/SqliteStatement.h"

#include <sqlite3.h>

namespace kelo::store {

// Reset comes before the cleared bindings, so no step is left open on a statement whose parameters
// are being dropped.
void SqliteStatement::EndUse::operator()(sqlite3_stmt* stmt) const {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

SqliteStatement::SqliteStatement(SqliteConnection& db, const std::string& sql)
    : db_(db), stmt_(db.Prepared(sql)) {}

void SqliteStatement::Check(int rc) {
    if (rc != SQLITE_OK) db_.Fail("bind");
}

SqliteStatement& SqliteStatement::Bind(int i, int64_t v) {
    Check(sqlite3_bind_int64(stmt_.get(), i, v));
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT has SQLite copy the bytes during the call, so `v` may go afterwards; the
    // explicit length keeps any NUL bytes inside the text.
    Check(
        sqlite3_bind_text(stmt_.get(), i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int i, const std::optional<int>& v) {
    Check(v ? sqlite3_bind_int64(stmt_.get(), i, *v) : sqlite3_bind_null(stmt_.get(), i));
    return *this;
}

SqliteStatement& SqliteStatement::BindNull(int i) {
    Check(sqlite3_bind_null(stmt_.get(), i));
    return *this;
}

SqliteStatement& SqliteStatement::BindUncopied(int i, const std::string& v) {
    Check(sqlite3_bind_text(stmt_.get(), i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
    return *this;
}

bool SqliteStatement::Next() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) db_.Fail("step");
    return false;
}

void SqliteStatement::Run() {
    // One step, then a reset, so that the same object can be bound anew and run again.
    Next();
    sqlite3_reset(stmt_.get());
}

void SqliteStatement::Rewind() {
    sqlite3_reset(stmt_.get());
}

double SqliteStatement::Double(int col) const {
    return sqlite3_column_double(stmt_.get(), col);
}

std::string_view SqliteStatement::TextView(int col) const {
    const unsigned char* t = sqlite3_column_text(stmt_.get(), col);
    // A NULL column gives an empty view, the same as an empty text; only IsNull tells the two
    // apart. The length comes from sqlite3_column_bytes, so NUL bytes inside stay in the view.
    return t ? std::string_view(reinterpret_cast<const char*>(t),
                                static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), col)))
             : std::string_view();
}

bool SqliteStatement::IsNull(int col) const {
    return sqlite3_column_type(stmt_.get(), col) == SQLITE_NULL;
}

int64_t SqliteStatement::Int(int col) const {
    return sqlite3_column_int64(stmt_.get(), col);
}

std::string SqliteStatement::Text(int col) const {
    return std::string(TextView(col));
}

}  // namespace kelo::store
