#pragma once
// What a `--store` value (or the configuration's `store`) names: a
// PostgreSQL database given as a "postgresql://" or "postgres://" URI, the
// scheme in any case, or else an SQLite file. A value that looks meant for
// something else is refused rather than made into a file: libpq's
// "key=value" words, a URI of another scheme, or a scheme with a slash
// missing ("postgresql:/host/db"). The refusal never repeats the value, which
// may carry a password.

#include <string>

#include "store/StoreBackend.h"

namespace kelo::store {

// A store value that names no store: bad usage rather than a store that
// failed.
class StoreNameError : public StoreError {
  public:
    using StoreError::StoreError;
};

struct StoreLocation {
    enum class Kind { SqliteFile, Postgres };
    Kind kind = Kind::SqliteFile;
    std::string target;  // the file's path ("" for the default), or the URI
};

// Raises StoreNameError.
StoreLocation LocateStore(const std::string& where);

}  // namespace kelo::store
