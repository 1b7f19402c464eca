/*
 * Builds the users' and audit queries from a dialect's parameter marker and byte-order text, and
 * maps their rows by column position into UserRow and AuditEntry. The SELECT lists here and the
 * positions UserOf and AuditOf read must stay in the same order.
 */
#include "store/UserQueries.h"

namespace kelo::store {

UserQueries UserQueriesIn(const SqlDialect& d) {
    // p(3) joins the dialect's marker text and 3, so a marker of "$" would give "$3".
    auto p = [&d](int n) { return d.parameter + std::to_string(n); };
    const std::string columns = "SELECT name, role, password_hash, created, changed FROM users";
    // The texts fill UserQueries in its field order, from all through recentAudit. Swapping two
    // here would run one statement in another's place.
    return {
        columns + " ORDER BY name" + d.byteOrder,
        columns + " WHERE name = " + p(1),
        "INSERT INTO users(name, role, password_hash, created, changed) VALUES (" + p(1) + ", " +
            p(2) + ", " + p(3) + ", " + p(4) + ", " + p(5) + ")",
        "UPDATE users SET role = " + p(2) + ", password_hash = " + p(3) + ", changed = " + p(4) +
            " WHERE name = " + p(1),
        "DELETE FROM users WHERE name = " + p(1),
        "INSERT INTO audit(at, actor, client, action, detail) VALUES (" + p(1) + ", " + p(2) +
            ", " + p(3) + ", " + p(4) + ", " + p(5) + ")",
        "SELECT id, at, actor, client, action, detail FROM audit ORDER BY id DESC LIMIT " + p(1)};
}

UserRow UserOf(const StoreRows& row) {
    return {row.Text(0), row.Text(1), row.Text(2), row.Text(3), row.Text(4)};
}

AuditEntry AuditOf(const StoreRows& row) {
    return {row.Int(0), row.Text(1), row.Text(2), row.Text(3), row.Text(4), row.Text(5)};
}

// Only the audit id's type comes from the backend, spliced between the two raw strings; the users
// table is the same text for both.
std::string UsersMigration(const char* auditKey) {
    return std::string(R"sql(
-- The web console's users: a password only as its Argon2id hash.
CREATE TABLE users (
    name TEXT PRIMARY KEY,
    role TEXT NOT NULL CHECK (role IN ('viewer', 'clerk', 'admin')),
    password_hash TEXT NOT NULL,
    created TEXT NOT NULL,
    changed TEXT NOT NULL
);
-- What was changed through the console or kelo user, by whom, when and
-- from where; rows are only ever added.
CREATE TABLE audit (
    id )sql") +
           auditKey + R"sql( PRIMARY KEY,
    at TEXT NOT NULL,
    actor TEXT NOT NULL,
    client TEXT NOT NULL,
    action TEXT NOT NULL,
    detail TEXT NOT NULL
);
)sql";
}

}  // namespace kelo::store
