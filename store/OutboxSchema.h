#pragma once
// The schema step that gives every clocking its id and every destination
// its outbox (see StableId.h and Outbox.h), in each backend's words. The
// step's number is where each backend's migration list names it.

#include <string>
#include <string_view>

namespace kelo::store {

// The id of a download row `alias` that has none of its own yet, as an SQL
// expression both backends compute alike: "NUMBER.YYYYMMDDHHMMSS".
std::string DerivedDownloadUid(const std::string& alias);

std::string_view SqliteOutboxMigration();
std::string_view PgOutboxMigration();

}  // namespace kelo::store
