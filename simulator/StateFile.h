#pragma once
// The terminal's lasting state as JSON: configuration, clock (as its offset
// from the computer's clock, so it runs on while nobody serves it), version
// text, tables, records and unformatted entries. Texts that may hold any
// byte (version, unformatted entries) are stored one character per byte.

#include <cstdint>
#include <string>

#include "simulator/Terminal.h"

namespace kelo::sim {

// The computer's local date and time in seconds of the civil calendar.
int64_t LocalCivilNow();

// `nowMs` is the terminal's model time, `wallCivil` the computer's clock at
// that moment.
std::string StateJson(const Terminal& terminal, double nowMs, int64_t wallCivil);
// Raises std::runtime_error for a text that is not a valid state; the
// terminal is then unchanged.
void LoadStateJson(Terminal& terminal, const std::string& json, double nowMs, int64_t wallCivil);

// File forms. Saving writes a new file and renames it over the old one.
void SaveStateFile(const Terminal& terminal, const std::string& path, double nowMs,
                   int64_t wallCivil);
// False when the file does not exist.
bool LoadStateFile(Terminal& terminal, const std::string& path, double nowMs, int64_t wallCivil);

}  // namespace kelo::sim
