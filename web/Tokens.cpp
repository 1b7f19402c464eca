/*
 * Makes the random hex tokens, and compares tokens without stopping at the first byte that
 * differs.
 */
#include "web/Tokens.h"

#include <sodium.h>

#include <stdexcept>

namespace kelo::web {

std::string NewToken() {
    // sodium_init returns a nonnegative value on later calls too, so calling it on every token is
    // allowed.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    // 32 bytes give 64 hex digits plus the terminating NUL, so hex holds 65 characters.
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

bool TokensEqual(std::string_view a, std::string_view b) {
    // An empty token never matches, not even another empty one. The length is compared first, so
    // only the length can show in the time taken.
    return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kelo::web
