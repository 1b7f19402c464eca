#pragma once
// The result of one PostgreSQL statement, cleared with it. Values come as
// text, as libpq gives them; bytea in its hexadecimal text form.

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelo::store {

class PgResult {
  public:
    explicit PgResult(PGresult* r = nullptr) : r_(r) {}

    ExecStatusType Status() const { return PQresultStatus(r_.get()); }
    int Rows() const { return PQntuples(r_.get()); }
    bool IsNull(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
    // "" for NULL.
    std::string Text(int row, int col) const { return PQgetvalue(r_.get(), row, col); }
    // A bytea column's bytes. Raises StoreError.
    std::string Bytes(int row, int col) const;
    int64_t Int(int row, int col) const { return std::stoll(Text(row, col)); }
    bool Bool(int row, int col) const { return Text(row, col) == "t"; }
    std::optional<int> OptionalInt(int row, int col) const {
        if (IsNull(row, col)) return std::nullopt;
        return static_cast<int>(Int(row, col));
    }

  private:
    struct Clear {
        void operator()(PGresult* r) const { PQclear(r); }
    };
    std::unique_ptr<PGresult, Clear> r_;
};

}  // namespace kelo::store
