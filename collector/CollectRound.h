#pragma once
// One round of the collector: the lines side by side, at most
// `max_parallel_lines` of them at once (the others wait their turn within
// the round), each on a store connection of its own; the terminals of a
// line one after another, so a stuck or failing line never delays another.
// A line another program holds is waited for once a round: its terminals
// after the first that found it busy are reported busy without waiting again.
// A stop asked for is honoured between two terminals, and between two blocks
// of a download when the hooks say so; a commit and the erase decision after
// it are always finished.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collector/CollectConfig.h"
#include "collector/Collector.h"
#include "collector/StoreConnections.h"

namespace kelo {
class KeloControl;
}

namespace kelo::collector {

// What went wrong, the worst last; the command line makes exit statuses of
// these.
enum class Fault { None, Terminal, Line, Store, LocalFile };

struct TerminalResult {
    std::string name;
    std::string line;  // the device it is on
    CollectOutcome outcome;
    Fault fault = Fault::None;
    std::string text;  // its summary line
    // A stop came before its turn: nothing was sent to it this round.
    bool notBegun = false;
};

// The control of a line, its settings applied. Raises KeloError when the
// line cannot be used.
using OpenLine = std::function<std::shared_ptr<KeloControl>(const CollectLine& line)>;

struct RoundSettings {
    OpenLine openLine;
    CollectHooks hooks;
    // Asked before each terminal: true ends the line's round there.
    std::function<bool()> stopRequested;
    // Called as each terminal ends, from its line's thread, one call at a time.
    std::function<void(const TerminalResult&)> onTerminal;
};

// The results of the terminals, line by line in the order given; those a
// stop left out are there too, marked notBegun. The lines take their store
// connections from `store` and give them back.
std::vector<TerminalResult> CollectRound(const CollectConfig& config, const RoundSettings& settings,
                                         StoreConnections& store);

}  // namespace kelo::collector
