/*
 * Wraps libsodium's password hashing. libsodium is initialised once, and then each hash and each
 * check runs under one mutex for the whole process. HashPassword makes a new salted hash, and
 * PasswordMatches checks a password against a stored one. SpendPasswordCheck does the same check
 * against a fixed hash, so that a login for an unknown name costs as much time as one for a known
 * name.
 */
#include "web/Passwords.h"

#include <sodium.h>

#include <mutex>
#include <stdexcept>

namespace kelo::web {

namespace {

// A function-local static exists before its first use from any thread, whatever order the statics
// are initialised in.
std::mutex& HashingMutex() {
    static std::mutex mutex;
    return mutex;
}

void InitSodium() {
    // sodium_init runs once; if it fails, the failure is kept, and every later call throws again.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

std::string Hash(std::string_view password) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("the password could not be hashed (out of memory)");
    // crypto_pwhash_str writes a NUL-terminated string, and the std::string is built up to that
    // NUL.
    return hash;
}

}  // namespace

std::string WhyPasswordRefused(std::string_view password) {
    if (password.empty()) return "the password is empty";
    // size() counts bytes, so a password with multibyte UTF-8 characters reaches the limit with
    // fewer characters.
    if (password.size() < kMinPasswordLength)
        return "the password is shorter than " + std::to_string(kMinPasswordLength) + " characters";
    if (password.size() > 1024) return "the password is longer than 1024 characters";
    return {};
}

std::string HashPassword(std::string_view password) {
    InitSodium();
    std::lock_guard lock(HashingMutex());
    return Hash(password);
}

bool PasswordMatches(const std::string& hash, std::string_view password) {
    InitSodium();
    std::lock_guard lock(HashingMutex());
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void SpendPasswordCheck(std::string_view password) {
    InitSodium();
    // The fixed hash is made on the first call only. Its lock is released before the check below
    // takes the same mutex, so the mutex is never locked twice by one thread.
    static const std::string kNobody = [] {
        std::lock_guard lock(HashingMutex());
        return Hash("not anybody's password");
    }();
    std::lock_guard lock(HashingMutex());
    // The result is not used: only the time spent matters.
    const int matched = crypto_pwhash_str_verify(kNobody.c_str(), password.data(), password.size());
    (void)matched;
}

}  // namespace kelo::web
