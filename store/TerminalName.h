#pragma once
// The name a terminal is stored under when none is given: its number on the
// line, "terminal-00" to "terminal-31". Every program that collects without
// names uses it, so that the same terminal keeps one identity in the store.

#include <string>

namespace kelo::store {

std::string DefaultTerminalName(int number);

}  // namespace kelo::store
