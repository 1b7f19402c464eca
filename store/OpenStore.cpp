#include "OpenStore.h"

#include "PgStore.h"
#include "SqliteStore.h"
#include "StorePath.h"

namespace kelo::store {

std::unique_ptr<StoreBackend> OpenStore(const std::string& where) {
    if (IsPgConnectionString(where)) return std::make_unique<PgStore>(where);
    const std::string path = where.empty() ? DefaultStorePath() : where;
    MakeStoreFolder(path);
    return std::make_unique<SqliteStore>(path);
}

}  // namespace kelo::store
