#pragma once
// `kelo push`: the clockings of the store handed on to the destinations of
// the collector's configuration ([[push]] tables). `--once` pushes every
// destination (or those named) once; `retry NAME [ID...]` sends that
// destination's parked clockings again. The collect service pushes after
// each round on its own (collector/PushAfterRound.h).

#include "shared/CommandLine.h"

namespace kelo::cli {

// A destination failed: its reason is on standard error.
constexpr int kPushFailed = 1;

void AddPushCommands(CommandLine& commandLine);

}  // namespace kelo::cli
