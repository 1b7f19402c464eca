/*
 * Claims a terminal by write-locking the one byte at the terminal's id in the claims file, which
 * is opened on the first TryClaim and kept open until the object is destroyed. Release unlocks
 * that byte, and closing the descriptor in the destructor drops every lock still held.
 */
#include "store/SqliteClaims.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store/StoreBackend.h"
#include "store/StoreFile.h"

namespace kelo::store {

SqliteClaims::SqliteClaims(std::string storePath) : storePath_(std::move(storePath)) {}

SqliteClaims::~SqliteClaims() {
    if (fd_ >= 0) close(fd_);
}

bool SqliteClaims::TryClaim(int64_t terminal) {
    // The file is opened only once and reused; O_NOFOLLOW refuses a symbolic link at that path,
    // and the mode is taken from the store's own file.
    if (fd_ < 0) {
        const std::string file = storePath_ + "-claims";
        fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                   StoreFileMode(storePath_));
        if (fd_ < 0) throw StoreError(file + ": " + std::strerror(errno));
    }
    return Lock(terminal, F_WRLCK);
}

void SqliteClaims::Release(int64_t terminal) {
    // With no file open, no claim was ever made, so there is nothing to unlock.
    if (fd_ >= 0) Lock(terminal, F_UNLCK);
}

bool SqliteClaims::Lock(int64_t terminal, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(terminal);
    range.l_len = 1;
    // F_OFD_SETLK never waits: a byte locked through another open file fails at once with EAGAIN
    // or EACCES, which is a refused claim, and any other error raises. Terminal 7, for example,
    // locks only byte 7 (l_len 1).
    if (fcntl(fd_, F_OFD_SETLK, &range) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw StoreError(storePath_ + "-claims: " + std::strerror(errno));
}

}  // namespace kelo::store
