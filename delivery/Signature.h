#pragma once
// The webhook's signature: HMAC-SHA256 of the exact request body under the
// shared secret, sent as "X-Kelo-Signature: sha256=<64 lowercase hex>".
// A receiver computes the same over the bytes it received (before parsing)
// and compares in constant time.

#include <string>
#include <string_view>

namespace kelo::delivery {

inline constexpr std::string_view kSignatureHeader = "X-Kelo-Signature";

// HMAC-SHA256 of `message` under `key` (any length), as 64 lowercase hex digits.
std::string HmacSha256Hex(std::string_view key, std::string_view message);

// "sha256=" and the HMAC of `body` under `key`: the header's value.
std::string SignatureValue(std::string_view key, std::string_view body);

// Whether `value` is the signature of `body` under `key`; compared in
// constant time. Hex digits of either case are read.
bool SignatureMatches(std::string_view key, std::string_view body, std::string_view value);

}  // namespace kelo::delivery
