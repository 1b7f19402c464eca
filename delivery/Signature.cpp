/*
 * Computes and checks HMAC-SHA256 signatures with libsodium. Hmac produces the raw MAC,
 * HmacSha256Hex turns it into lowercase hex, SignatureValue prefixes it with "sha256=", and
 * SignatureMatches parses such a value and compares it with the body's MAC.
 */
#include "delivery/Signature.h"

#include <sodium.h>

#include <array>

#include "delivery/Destination.h"

namespace kelo::delivery {

namespace {

using Mac = std::array<unsigned char, crypto_auth_hmacsha256_BYTES>;

void InitSodium() {
    // sodium_init runs once through the static; a failure is remembered and thrown on each call.
    static const int status = sodium_init();
    if (status < 0) throw DeliveryError("libsodium could not be initialised");
}

Mac Hmac(std::string_view key, std::string_view message) {
    InitSodium();
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                                key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size());
    Mac mac{};
    crypto_auth_hmacsha256_final(&state, mac.data());
    // The state holds key-derived data, so it is zeroed before it goes.
    sodium_memzero(&state, sizeof state);
    return mac;
}

constexpr std::string_view kPrefix = "sha256=";

}  // namespace

std::string HmacSha256Hex(std::string_view key, std::string_view message) {
    const Mac mac = Hmac(key, message);
    char hex[crypto_auth_hmacsha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, mac.data(), mac.size());
    return hex;
}

std::string SignatureValue(std::string_view key, std::string_view body) {
    return std::string(kPrefix) + HmacSha256Hex(key, body);
}

bool SignatureMatches(std::string_view key, std::string_view body, std::string_view value) {
    if (!value.starts_with(kPrefix)) return false;
    const std::string_view hex = value.substr(kPrefix.size());
    Mac given{};
    size_t length = 0;
    const char* end = nullptr;
    // The value must be exactly 64 hex digits that all convert, filling 32 bytes and stopping at
    // the end. "sha256=" followed by 63 digits, or by a stray space, fails.
    if (hex.size() != given.size() * 2 ||
        sodium_hex2bin(given.data(), given.size(), hex.data(), hex.size(), nullptr, &length,
                       &end) != 0 ||
        length != given.size() || end != hex.data() + hex.size())
        return false;
    const Mac expected = Hmac(key, body);
    // sodium_memcmp takes the same time whichever bytes differ.
    return sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace kelo::delivery
