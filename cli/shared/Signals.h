#pragma once
// The signals of every kelo command, in one place. SIGINT, SIGTERM and
// SIGHUP (Ctrl-C, kill, `timeout`, a closed terminal window) ask a command
// to stop at its next safe point instead of dying half-way: a download is
// abandoned between blocks, its temporary file removed and the terminal left
// as it was; a second signal ends the program at once. The collect service
// stops on SIGINT and SIGTERM at its next safe point too (between two
// terminals), however often they come, and reads its configuration again on
// SIGHUP.

#include <cstdint>

namespace kelo::cli {

enum class SignalMode {
    StopAtSafePoint,  // the line commands and collect --once
    Service,          // the collect service
};

// Installs the handlers for `mode`; until then the signals keep their
// default action.
void CatchSignals(SignalMode mode);

// The signal that asked to stop, or 0.
int StopRequested();

// Whether SIGHUP asked the service to reload since the last call.
bool TakeReload();

// Waits up to `ms`, or until a signal comes. The signals are held back while
// the flags are looked at and let in only by the wait itself, so one that
// comes just before the wait still ends it.
void WaitForSignal(int64_t ms);

}  // namespace kelo::cli
