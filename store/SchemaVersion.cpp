/*
 * Works out which schema version a store counts as from its applied migrations, and refuses a
 * store this program cannot use with the access it asks for.
 */
#include "store/SchemaVersion.h"

#include <algorithm>

#include "store/StoreBackend.h"

namespace kelo::store {

int EffectiveSchemaVersion(const std::vector<int>& applied, const std::vector<Migration>& known) {
    const int highest = applied.empty() ? 0 : *std::max_element(applied.begin(), applied.end());
    // With nothing known, or a store past the newest known migration, the highest applied counts,
    // and CheckSchemaVersion then refuses it as newer.
    if (known.empty() || highest > known.back().version) return highest;
    int complete = 0;
    // Known 1, 2, 3 and applied {1, 3}: the loop stops at 2, so the store counts as version 1
    // until 2 is applied.
    for (const Migration& m : known) {
        if (std::find(applied.begin(), applied.end(), m.version) == applied.end()) break;
        complete = m.version;
    }
    return complete;
}

void CheckSchemaVersion(const std::string& where, int version, int latest, StoreAccess access) {
    if (version > latest)
        throw StoreError(where + ": made by a newer kelo (schema " + std::to_string(version) +
                         "; this one knows up to " + std::to_string(latest) + ")");
    // A writer accepts any version up to latest because it migrates; a reader accepts only latest.
    if (access == StoreAccess::ReadWrite || version == latest) return;
    if (version == 0)
        throw StoreError(where + ": holds no attendance store yet (kelo collect makes it)");
    throw StoreError(where + ": the store's schema is version " + std::to_string(version) +
                     " and this kelo reads version " + std::to_string(latest) +
                     ": it is brought up to date by the collector (kelo collect, or the "
                     "service) with write access; readers never change it");
}

}  // namespace kelo::store
