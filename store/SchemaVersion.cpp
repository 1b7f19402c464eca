#include "store/SchemaVersion.h"

#include "store/StoreBackend.h"

namespace kelo::store {

void CheckSchemaVersion(const std::string& where, int version, int latest, StoreAccess access) {
    if (version > latest)
        throw StoreError(where + ": made by a newer kelo (schema " + std::to_string(version) +
                         "; this one knows up to " + std::to_string(latest) + ")");
    if (access == StoreAccess::ReadWrite || version == latest) return;
    if (version == 0)
        throw StoreError(where + ": holds no attendance store yet (kelo collect makes it)");
    throw StoreError(where + ": the store's schema is version " + std::to_string(version) +
                     " and this kelo reads version " + std::to_string(latest) +
                     ": it is brought up to date by the collector (kelo collect, or the "
                     "service) with write access; readers never change it");
}

}  // namespace kelo::store
