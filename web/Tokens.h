#pragma once
// The random tokens of sessions and forms: 32 bytes from libsodium's
// randombytes_buf, as 64 lowercase hexadecimal digits.

#include <string>
#include <string_view>

namespace kelo::web {

std::string NewToken();
// Compares in a time that does not depend on where they differ.
bool TokensEqual(std::string_view a, std::string_view b);

}  // namespace kelo::web
