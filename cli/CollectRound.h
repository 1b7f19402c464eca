#pragma once
// One round of `kelo collect`: every line in a thread of its own with its own
// connection to the store, the terminals of a line one after another, so a
// stuck or failing line never delays another. A stop asked for is honoured
// between two terminals only: a terminal whose download has begun is
// finished, commit and erase decision included.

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
};

struct RoundSettings {
    std::string store;  // as --store gives it; "" the default file
    int port = 0;       // a COM port number for the lines instead of their devices
    bool trace = false;
    std::ostream* traceTo = nullptr;
    store::CollectHooks hooks;
    // Asked before each terminal: true ends the round there.
    std::function<bool()> stopRequested;
    // Called as each terminal ends, from its line's thread, one call at a time.
    std::function<void(const TerminalResult&)> onTerminal;
};

// The results of the terminals collected, line by line in the order given.
std::vector<TerminalResult> CollectRound(const CollectConfig& config,
                                         const RoundSettings& settings);

}  // namespace kelo::cli
