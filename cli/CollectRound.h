#pragma once
// One round of `kelo collect`: the lines side by side, at most
// `max_parallel_lines` of them at once (the others wait their turn within
// the round), each with its own connection to the store; the terminals of a
// line one after another, so a stuck or failing line never delays another.
// A line another program holds is waited for once a round: its terminals
// after the first that found it busy are reported busy without waiting again.
// A stop asked for is honoured between two terminals, and between two blocks
// of a download when the hooks say so; a commit and the erase decision after
// it are always finished.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "CollectConfig.h"
#include "Collector.h"

namespace kelo::cli {

struct TerminalResult {
    std::string name;
    std::string line;  // the device it is on
    store::CollectOutcome outcome;
    int status = 0;    // the exit status it asks for (kOk, kTerminalFailed, ...)
    std::string text;  // its summary line
    // A stop came before its turn: nothing was sent to it this round.
    bool notBegun = false;
};

struct RoundSettings {
    std::string store;  // as --store gives it; "" the default file
    bool replicatedStore = false;
    int port = 0;  // a COM port number for the lines instead of their devices
    bool trace = false;
    std::ostream* traceTo = nullptr;
    // How long a line waits for another program to let go of it (--wait).
    double waitSeconds = 30;
    store::CollectHooks hooks;
    // Asked before each terminal: true ends the line's round there.
    std::function<bool()> stopRequested;
    // Called as each terminal ends, from its line's thread, one call at a time.
    std::function<void(const TerminalResult&)> onTerminal;
};

// The results of the terminals, line by line in the order given; those a
// stop left out are there too, marked notBegun.
std::vector<TerminalResult> CollectRound(const CollectConfig& config,
                                         const RoundSettings& settings);

}  // namespace kelo::cli
