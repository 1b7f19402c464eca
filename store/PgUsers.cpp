// The PostgreSQL store's users of the web console and its audit record
// (Users.h).

#include "store/PgConnection.h"
#include "store/PgParams.h"
#include "store/PgRows.h"
#include "store/PgStatements.h"
#include "store/PgStore.h"
#include "store/PgTransaction.h"

namespace kelo::store {

namespace {

void InsertAudit(PgConnection& db, const AuditEntry& a) {
    db.Run(pg::Users().audit.c_str(), {a.at, a.actor, a.client, a.action, a.detail});
}

}  // namespace

std::vector<UserRow> PgStore::Users() {
    PgRows rows(db_->Run(pg::Users().all.c_str()));
    return ReadRows(rows, UserOf);
}

std::optional<UserRow> PgStore::FindUser(const std::string& name) {
    PgRows rows(db_->Run(pg::Users().find.c_str(), {name}));
    if (!rows.Next()) return std::nullopt;
    return UserOf(rows);
}

bool PgStore::ChangeUser(UserChange change, const UserRow& u, const AuditEntry& audit) {
    PgTransaction t(*db_);
    // The row, when there is one, is locked until the commit: a change and a
    // removal of the same user at once are one after the other.
    PgResult there = db_->Run((pg::Users().find + " FOR UPDATE").c_str(), {u.name});
    if ((there.Rows() > 0) != (change != UserChange::Add)) return false;
    switch (change) {
        case UserChange::Add:
            db_->Run(pg::Users().add.c_str(),
                     {u.name, u.role, u.passwordHash, u.created, u.changed});
            break;
        case UserChange::Update:
            db_->Run(pg::Users().update.c_str(), {u.name, u.role, u.passwordHash, u.changed});
            break;
        case UserChange::Remove:
            db_->Run(pg::Users().remove.c_str(), {u.name});
            break;
    }
    InsertAudit(*db_, audit);
    t.Commit();
    return true;
}

void PgStore::AddAudit(const AuditEntry& audit) {
    InsertAudit(*db_, audit);
}

std::vector<AuditEntry> PgStore::RecentAudit(int limit) {
    PgRows rows(db_->Run(pg::Users().recentAudit.c_str(), {IntParam(limit)}));
    return ReadRows(rows, AuditOf);
}

}  // namespace kelo::store
