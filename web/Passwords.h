#pragma once
// Passwords as the store keeps them: Argon2id hashes (libsodium's
// crypto_pwhash_str, with its salt and costs in the text). One hash at a
// time in the whole program: each takes 64 MiB for a moment, and a flood of
// logins must not take the memory of the machine.

#include <string>
#include <string_view>

namespace kelo::web {

// The shortest password accepted.
constexpr size_t kMinPasswordLength = 10;

// Why `password` will not do ("" when it will): empty, shorter than
// kMinPasswordLength, or longer than 1024 bytes.
std::string WhyPasswordRefused(std::string_view password);

// Raises std::runtime_error when the hash cannot be made (out of memory).
std::string HashPassword(std::string_view password);
// Whether `password` is the one `hash` was made of. A hash that is not one
// matches nothing.
bool PasswordMatches(const std::string& hash, std::string_view password);
// Takes as long as PasswordMatches on a real hash, and matches nothing: for a
// user name nobody has, so that the answer's time does not tell.
void SpendPasswordCheck(std::string_view password);

}  // namespace kelo::web
