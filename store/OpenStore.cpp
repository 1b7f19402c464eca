/*
 * Opens the backend a store value names. A PostgreSQL location gets its target and the replicated
 * option. Anything else is an SQLite file, with the default path when no target is given.
 * Replication is refused for a file, and the file's folder is made only for read-write access.
 */
#include "store/OpenStore.h"

#include "store/PgStore.h"
#include "store/SqliteStore.h"
#include "store/StoreLocation.h"
#include "store/StorePath.h"

namespace kelo::store {

std::unique_ptr<StoreBackend> OpenStore(const std::string& where, StoreAccess access,
                                        const StoreOptions& options) {
    const StoreLocation location = LocateStore(where);
    if (location.kind == StoreLocation::Kind::Postgres)
        return std::make_unique<PgStore>(location.target, access,
                                         PgStoreOptions{options.replicated});
    const std::string path = location.target.empty() ? DefaultStorePath() : location.target;
    if (options.replicated)
        throw StoreError("a replicated store is a PostgreSQL database (postgresql://...), not " +
                         path);
    if (access == StoreAccess::ReadWrite) MakeStoreFolder(path);
    return std::make_unique<SqliteStore>(
        path, access, options.mappedReads ? PageReads::Mapped : PageReads::Copied);
}

}  // namespace kelo::store
