#pragma once
// The users' and the audit record's queries (Users.h), written once for
// both backends as the shared queries are (SharedQueries.h). Parameters are
// numbered as the comments say.

#include <string>

#include "store/SharedQueries.h"
#include "store/Users.h"

namespace kelo::store {

struct UserQueries {
    std::string all;          // UserOf rows, by name
    std::string find;         // ?1 name: one UserOf row or none
    std::string add;          // ?1 name, ?2 role, ?3 hash, ?4 created, ?5 changed
    std::string update;       // ?1 name, ?2 role, ?3 hash, ?4 changed
    std::string remove;       // ?1 name
    std::string audit;        // ?1 at, ?2 actor, ?3 client, ?4 action, ?5 detail
    std::string recentAudit;  // ?1 limit: AuditOf rows, newest first
};
UserQueries UserQueriesIn(const SqlDialect& dialect);

UserRow UserOf(const StoreRows& row);
AuditEntry AuditOf(const StoreRows& row);

// The tables (the same SQL for both databases but the audit's key).
std::string UsersMigration(const char* auditKey);

}  // namespace kelo::store
