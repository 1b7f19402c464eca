#pragma once
// A transaction on a PostgreSQL store, rolled back unless committed.

#include "store/PgConnection.h"

namespace kelo::store {

class PgTransaction {
  public:
    explicit PgTransaction(PgConnection& db);
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;

    // The connection's warnings from here on are the commit's. A commit that
    // fails may have been committed all the same: its answer may be what was
    // lost. Raises StoreError.
    void Commit();

  private:
    PgConnection& db_;
    bool done_ = false;
};

}  // namespace kelo::store
