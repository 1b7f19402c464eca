#pragma once
// One use of a statement the connection keeps prepared: parameters bound,
// rows stepped through, and when the use ends the statement is reset and its
// parameters cleared, so that it holds no lock and no text of the caller's.
//
// A text is copied when it is bound, unless the caller says the text lives
// as long as the step that reads it (BindUncopied), which a temporary cannot.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/SqliteConnection.h"
#include "store/StoreRows.h"

namespace kelo::store {

class SqliteStatement final : public StoreRows {
  public:
    SqliteStatement(SqliteConnection& db, const std::string& sql);

    SqliteStatement& Bind(int i, int64_t v);
    SqliteStatement& Bind(int i, const std::string& v);
    SqliteStatement& Bind(int i, const std::optional<int>& v);
    SqliteStatement& BindNull(int i);
    // Not copied: `v` must outlive every step until the next bind or the end
    // of this use. For the many texts of a large insert.
    SqliteStatement& BindUncopied(int i, const std::string& v);
    SqliteStatement& BindUncopied(int i, std::string&& v) = delete;

    // Steps to the next row; false when there is none.
    bool Next() override;
    // Steps through to the end, and may be bound and run again.
    void Run();
    // Back to before the first row, the bindings kept: to be bound anew and
    // stepped through again within this use.
    void Rewind();

    bool IsNull(int col) const override;
    int64_t Int(int col) const override;
    bool Bool(int col) const override { return Int(col) != 0; }
    std::string Text(int col) const override;
    double Double(int col) const;
    // SQLite keeps the terminal's bytes as text, NUL included.
    std::string Bytes(int col) const override { return Text(col); }
    // The column's text without a copy, valid until the next step.
    std::string_view TextView(int col) const;

  private:
    struct EndUse {
        void operator()(sqlite3_stmt* stmt) const;
    };
    void Check(int rc);

    SqliteConnection& db_;
    std::unique_ptr<sqlite3_stmt, EndUse> stmt_;
};

}  // namespace kelo::store
