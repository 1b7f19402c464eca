/*
 * Connects each line command to the terminals. ChooseOnTheTerminals gives a subcommand a callback
 * that hands commandLine an action built by OnTheTerminals. When that action runs, it arms
 * stop-signal handling, opens the terminals with `open` and runs the command's member on them,
 * returning that member's status.
 */
#include "line/LineCommands.h"

#include <CLI/CLI.hpp>

#include "line/Session.h"
#include "shared/Signals.h"

namespace kelo::cli {

std::unique_ptr<TerminalCommands> OpenSession(const LinkOptions& link, std::ostream& out,
                                              std::ostream& err) {
    return std::make_unique<Session>(link, out, err);
}

Action OnTheTerminals(const OpenTerminals& open, std::function<int(TerminalCommands&)> command) {
    return [open, command](const Invocation& in) {
        // Armed before the line is opened, so a stop signal arriving during any exchange is left
        // for the StopRequested checks in Session to act on.
        CatchSignals(SignalMode::StopAtSafePoint);
        // The terminals are owned by this unique_ptr only for the duration of the action, and are
        // released as soon as the command returns.
        auto terminals = open(in.link, in.out, in.err);
        return command(*terminals);
    };
}

void ChooseOnTheTerminals(CommandLine& commandLine, CLI::App& app, const OpenTerminals& open,
                          std::function<int(TerminalCommands&)> command) {
    app.callback([&commandLine, &app, open, command] {
        if (app.get_subcommands().empty()) commandLine.Choose(app, OnTheTerminals(open, command));
    });
}

void AddLineCommands(CommandLine& commandLine, const OpenTerminals& open) {
    AddConnectionCommands(commandLine, open);
    AddClockCommands(commandLine, open);
    AddConfigCommands(commandLine, open);
    AddRecordCommands(commandLine, open);
    AddTableCommands(commandLine, open);
    AddKeyCommands(commandLine, open);
    AddCallCommand(commandLine, open);
}

}  // namespace kelo::cli
