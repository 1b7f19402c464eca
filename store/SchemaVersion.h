#pragma once
// Whether this program can use a store whose schema is at `version`: one
// made by a newer kelo is refused by every program, and a reader, which never
// writes, refuses one that still waits for a migration and says what brings
// it up to date (0: the store holds no tables yet).

#include <string>

namespace kelo::store {

enum class StoreAccess;

// Raises StoreError naming `where`.
void CheckSchemaVersion(const std::string& where, int version, int latest, StoreAccess access);

}  // namespace kelo::store
