#include "store/StableId.h"

#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "store/StoreBackend.h"

namespace kelo::store {

std::string NewDownloadUid() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw StoreError(std::string("random source: ") + std::strerror(errno));
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string uid;
    for (unsigned char b : bytes) {
        uid += kHex[b >> 4];
        uid += kHex[b & 15];
    }
    return uid;
}

std::string StableClockingId(const std::string& downloadUid, int position) {
    std::string id;
    AssignStableClockingId(id, downloadUid, position);
    return id;
}

void AssignStableClockingId(std::string& id, const std::string& downloadUid, int position) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, position).ptr;
    id.assign(downloadUid);
    id += '-';
    id.append(digits, end);
}

}  // namespace kelo::store
