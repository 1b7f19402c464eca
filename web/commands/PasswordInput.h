#pragma once
// A new password for kelo user: from standard input with --password-stdin
// (its first line), else typed twice at the terminal without echo.

#include <iosfwd>
#include <string>

namespace kelo::web {

// Raises cli::UsageError when standard input is not a terminal and
// --password-stdin was not given, or when the two typed differ.
std::string ReadNewPassword(bool fromStdin, const std::string& user, std::ostream& prompt);

}  // namespace kelo::web
