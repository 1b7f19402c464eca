#pragma once
// The schema steps that give every clocking its id and every destination
// its outbox (see StableId.h and Outbox.h), in each backend's words. The
// steps' numbers are where each backend's migration list names them.

#include <string>
#include <string_view>

namespace kelo::store {

// The id of a download row `alias` that has none of its own yet, as an SQL
// expression both backends compute alike: "NUMBER.YYYYMMDDHHMMSS".
std::string DerivedDownloadUid(const std::string& alias);

std::string_view SqliteOutboxMigration();
std::string_view PgOutboxMigration();

// The step that holds possible repeats back until a review keeps them
// (Outbox.h): a keep's place in the push order, and each cursor's mark of
// how far it had gone when possible repeats were still pushed at once.
std::string_view SqliteHeldRepeatsMigration();
std::string_view PgHeldRepeatsMigration();

}  // namespace kelo::store
