#include "store/PgTransaction.h"

#include "store/PgStatements.h"

namespace kelo::store {

PgTransaction::PgTransaction(PgConnection& db) : db_(db) {
    db_.Execute(pg::kBegin);
}

PgTransaction::~PgTransaction() {
    if (done_) return;
    try {
        db_.Execute(pg::kRollback);
    } catch (const StoreError&) {
        // The connection is lost or given up; the server rolls back with it.
    }
}

void PgTransaction::Commit() {
    done_ = true;
    db_.TakeWarnings();
    try {
        db_.Execute(pg::kCommit);
    } catch (const StoreError& e) {
        throw StoreError(std::string(e.what()) + "; whether it was committed is not known");
    }
}

}  // namespace kelo::store
