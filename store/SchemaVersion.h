#pragma once
// Whether this program can use a store whose schema is at `version`: one
// made by a newer kelo is refused by every program, and a reader, which never
// writes, refuses one that still waits for a migration and says what brings
// it up to date (0: the store holds no tables yet).

#include <string>
#include <vector>

#include "store/Migration.h"

namespace kelo::store {

enum class StoreAccess;

// The version a store with the migrations `applied` counts as for a program
// that knows `known` (ascending): the highest it has when that is newer than
// any known here (refused then), else the highest up to which it has every
// known one. A migration numbered below one a store already has (made on a
// branch merged after another's) is then still applied, and a reader waits
// for it.
int EffectiveSchemaVersion(const std::vector<int>& applied, const std::vector<Migration>& known);

// Raises StoreError naming `where`.
void CheckSchemaVersion(const std::string& where, int version, int latest, StoreAccess access);

}  // namespace kelo::store
