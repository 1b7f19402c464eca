#pragma once
// Generated clockings: a staff of plausible cards clocking in and out on
// working days, for a terminal that should hold something to download.

#include <cstdint>
#include <vector>

#include "simulator/TerminalData.h"

namespace kelo::sim {

// `count` clockings in time order, the last of them before `endCivil`
// (seconds of the civil calendar, as TerminalClock counts them). Card IDs
// have `idLength` digits (at most 18 significant ones, zero-filled on the
// left beyond); keys are 0 in, 1 out, 2 break out, 3 break in. The same seed
// gives the same clockings.
std::vector<Clocking> GenerateClockings(size_t count, int idLength, int64_t endCivil,
                                        uint64_t seed);

}  // namespace kelo::sim
