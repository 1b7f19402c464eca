// The SQLite store's users of the web console and its audit record
// (Users.h).

#include "store/SqliteStatement.h"
#include "store/SqliteStatements.h"
#include "store/SqliteStore.h"
#include "store/SqliteTransaction.h"

namespace kelo::store {

namespace {

// Binds the entry's at, actor, client, action and detail to the audit statement's five parameters
// in that order and runs it; ChangeUser calls it inside its transaction, AddAudit on its own.
void InsertAudit(SqliteConnection& db, const AuditEntry& a) {
    SqliteStatement(db, sqlite::Users().audit)
        .Bind(1, a.at)
        .Bind(2, a.actor)
        .Bind(3, a.client)
        .Bind(4, a.action)
        .Bind(5, a.detail)
        .Run();
}

}  // namespace

std::vector<UserRow> SqliteStore::Users() {
    SqliteStatement s(db_, sqlite::Users().all);
    return ReadRows(s, UserOf);
}

std::optional<UserRow> SqliteStore::FindUser(const std::string& name) {
    SqliteStatement s(db_, sqlite::Users().find);
    s.Bind(1, name);
    // No row means no such user; otherwise the first row read is the user.
    if (!s.Next()) return std::nullopt;
    return UserOf(s);
}

bool SqliteStore::ChangeUser(UserChange change, const UserRow& u, const AuditEntry& audit) {
    // Opened before the lookup, so the existence check and the write share one write lock and no
    // other writer can add or remove the name in between.
    SqliteTransaction t(db_);
    // Add needs the name absent, while Update and Remove need it present. A mismatch returns
    // false, and the transaction's destructor rolls back, so nothing is written. For example, Add
    // of a name already stored: has_value is true, change != Add is false, so the call is refused.
    if (FindUser(u.name).has_value() != (change != UserChange::Add)) return false;
    switch (change) {
        case UserChange::Add:
            SqliteStatement(db_, sqlite::Users().add)
                .Bind(1, u.name)
                .Bind(2, u.role)
                .Bind(3, u.passwordHash)
                .Bind(4, u.created)
                .Bind(5, u.changed)
                .Run();
            break;
        case UserChange::Update:
            SqliteStatement(db_, sqlite::Users().update)
                .Bind(1, u.name)
                .Bind(2, u.role)
                .Bind(3, u.passwordHash)
                .Bind(4, u.changed)
                .Run();
            break;
        case UserChange::Remove:
            SqliteStatement(db_, sqlite::Users().remove).Bind(1, u.name).Run();
            break;
    }
    // The audit entry goes into the same transaction, so the user change and its record commit
    // together or not at all.
    InsertAudit(db_, audit);
    t.Commit();
    return true;
}

void SqliteStore::AddAudit(const AuditEntry& audit) {
    InsertAudit(db_, audit);
}

std::vector<AuditEntry> SqliteStore::RecentAudit(int limit) {
    SqliteStatement s(db_, sqlite::Users().recentAudit);
    // The limit is widened to int64_t for the bind.
    s.Bind(1, int64_t{limit});
    return ReadRows(s, AuditOf);
}

}  // namespace kelo::store
