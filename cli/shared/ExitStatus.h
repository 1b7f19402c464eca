#pragma once
// The exit statuses of `kelo`, for every command, and the text the help
// gives for them. Scripts branch on these numbers: keep them stable.

namespace kelo::cli {

constexpr int kOk = 0;
// A terminal failed: the result code and its meaning are on standard error.
constexpr int kTerminalFailed = 1;
// Bad usage, or an input file whose content is wrong.
constexpr int kUsage = 2;
// The serial port (or network serial server) could not be used.
constexpr int kPortFailed = 3;
// A local file could not be read or written: missing, not a regular file,
// no permission, disk full.
constexpr int kLocalFile = 4;
// A store that cannot be opened, read or written counts as a local file.
constexpr int kStoreFailed = kLocalFile;

// Stopped by a signal (SIGINT, SIGTERM, SIGHUP): 128 + its number, as
// shells report a program the signal ended.
constexpr int StoppedBySignal(int signal) {
    return 128 + signal;
}

inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 success; 1 a terminal failed (the result code and its meaning\n"
    "are on standard error: time-out, parity error, refused, bad frame); 2 bad usage\n"
    "or a bad input file (with the line number); 3 the serial port could not be used;\n"
    "4 a local file could not be read or written (missing, not a regular file, no\n"
    "permission, disk full); 129, 130, 143 stopped by SIGHUP, SIGINT, SIGTERM (what\n"
    "was left as it was is said on standard error). With several terminals the worst\n"
    "status of them all.";

}  // namespace kelo::cli
