#pragma once
// The user this program runs as, by name ("uid 1234" when the system has
// no name for it): who recorded a decision or a change from the shell.

#include <string>

namespace kelo::cli {

std::string AccountName();

}  // namespace kelo::cli
