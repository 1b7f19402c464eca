#pragma once
// Collectors that share an SQLite store claim a terminal through a lock on
// one byte of the file beside it ("attendance.db-claims"), the terminal's id
// its offset, as they would through PostgreSQL's advisory locks. The lock
// belongs to the open file (not the process), so two stores in one program
// claim apart as two programs do, and the system lets go when the file is
// closed, however the program ends.

#include <cstdint>
#include <string>

namespace kelo::store {

class SqliteClaims {
  public:
    // The claims of the store at `storePath`; the file is made, as open as
    // the store, with the first claim.
    explicit SqliteClaims(std::string storePath);
    ~SqliteClaims();  // lets go of every claim
    SqliteClaims(const SqliteClaims&) = delete;
    SqliteClaims& operator=(const SqliteClaims&) = delete;

    // False when another open file holds the terminal. Raises StoreError.
    bool TryClaim(int64_t terminal);
    void Release(int64_t terminal);

  private:
    bool Lock(int64_t terminal, short type);

    std::string storePath_;
    int fd_ = -1;
};

}  // namespace kelo::store
