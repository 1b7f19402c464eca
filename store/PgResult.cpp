/*
 * Wraps a libpq result and turns a bytea value from its hexadecimal text into raw bytes.
 */
#include "store/PgResult.h"

#include "store/StoreBackend.h"

namespace kelo::store {

std::string PgResult::Bytes(int row, int col) const {
    struct Free {
        void operator()(unsigned char* p) const { PQfreemem(p); }
    };
    size_t length = 0;
    // The unescaped copy is owned by libpq's allocator, so it is freed with PQfreemem on every
    // path out.
    const std::unique_ptr<unsigned char, Free> bytes(PQunescapeBytea(
        reinterpret_cast<const unsigned char*>(PQgetvalue(r_.get(), row, col)), &length));
    if (!bytes) throw StoreError("PostgreSQL: out of memory");
    return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

}  // namespace kelo::store
