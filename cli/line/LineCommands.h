#pragma once
// The commands that talk to the terminals of the line the global options
// name, in groups, each group's registration in a file of its own. A
// command's callback chooses an action that catches the stop signals, opens
// the terminals and runs the command's member on them.

#include <functional>
#include <iosfwd>
#include <memory>

#include "line/TerminalCommands.h"
#include "shared/CommandLine.h"

namespace kelo::cli {

// The terminals of the global options: a Session on their line, unless a
// test gives its own.
using OpenTerminals = std::function<std::unique_ptr<TerminalCommands>(
    const LinkOptions& link, std::ostream& out, std::ostream& err)>;
std::unique_ptr<TerminalCommands> OpenSession(const LinkOptions& link, std::ostream& out,
                                              std::ostream& err);

// An action that runs `command` on the terminals `open` gives.
Action OnTheTerminals(const OpenTerminals& open, std::function<int(TerminalCommands&)> command);

// Gives `app` the callback that chooses `command` when `app` was given and
// none of its own subcommands was (`kelo clock` alone reads the clock;
// `kelo clock set` sets it).
void ChooseOnTheTerminals(CommandLine& commandLine, CLI::App& app, const OpenTerminals& open,
                          std::function<int(TerminalCommands&)> command);

// The groups, in the order the help lists them.
void AddConnectionCommands(CommandLine& commandLine, const OpenTerminals& open);  // test, scan
void AddClockCommands(CommandLine& commandLine, const OpenTerminals& open);
void AddConfigCommands(CommandLine& commandLine, const OpenTerminals& open);  // config, version
void AddRecordCommands(CommandLine& commandLine, const OpenTerminals& open);  // count, records, raw
void AddTableCommands(CommandLine& commandLine, const OpenTerminals& open);
void AddKeyCommands(CommandLine& commandLine, const OpenTerminals& open);  // key, reset
void AddCallCommand(CommandLine& commandLine, const OpenTerminals& open);

// Every group above, in that order.
void AddLineCommands(CommandLine& commandLine, const OpenTerminals& open = OpenSession);

}  // namespace kelo::cli
