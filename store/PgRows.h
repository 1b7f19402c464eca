#pragma once
// A PostgreSQL result read row by row, as the shared row mappings read it
// (SharedQueries.h).

#include "store/PgResult.h"
#include "store/StoreRows.h"

namespace kelo::store {

class PgRows final : public StoreRows {
  public:
    explicit PgRows(PgResult result) : result_(std::move(result)) {}

    bool Next() override { return ++row_ < result_.Rows(); }

    bool IsNull(int col) const override { return result_.IsNull(row_, col); }
    int64_t Int(int col) const override { return result_.Int(row_, col); }
    bool Bool(int col) const override { return result_.Bool(row_, col); }
    std::string Text(int col) const override { return result_.Text(row_, col); }
    std::string Bytes(int col) const override { return result_.Bytes(row_, col); }

  private:
    PgResult result_;
    int row_ = -1;
};

}  // namespace kelo::store
