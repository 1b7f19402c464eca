#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl-C, kill, `timeout`, a closed terminal
// window) ask the program to stop at its next safe point instead of dying
// half-way: a download is abandoned between blocks, its temporary file
// removed and the terminal left as it was. A second signal ends the program
// at once.

namespace kelo::cli {

// Installs the handlers; until then the signals keep their default action.
void CatchStopSignals();

// The signal that asked to stop, or 0.
int StopRequested();

}  // namespace kelo::cli
