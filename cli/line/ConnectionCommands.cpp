// `kelo test` and `kelo scan`: whether the terminal answers, and at which
// speed and parity.

#include <CLI/CLI.hpp>

#include "line/LineCommands.h"
#include "link/LineSettings.h"

namespace kelo::cli {

// Each command hands a lambda to ChooseOnTheTerminals. The lambda runs only when its subcommand is
// the one chosen, after parsing is complete.
void AddConnectionCommands(CommandLine& commandLine, const OpenTerminals& open) {
    CLI::App& app = commandLine.App();
    CLI::App* test = app.add_subcommand("test",
                                        "Test the connection (reads the configuration); "
                                        "prints ok");
    ChooseOnTheTerminals(commandLine, *test, open, [](TerminalCommands& t) { return t.Test(); });

    CLI::App* scan = app.add_subcommand(
        "scan",
        "Find the terminal's speed and parity by trying each in turn; prints the "
        "options that reach it, to be given to kelo, e.g. --baud 4800 --parity even "
        "(progress on standard error)");
    // Kept in a shared_ptr so that the value CLI11 parses into is still alive when the lambda
    // runs, after this function has returned. A value of 0 means no --fixed-baud was given, and
    // Session::Scan then counts 24 settings instead of 4.
    auto fixedBaud = std::make_shared<int>(0);
    scan->add_option("--fixed-baud", *fixedBaud, "Try only the parities at this speed")
        ->option_text("B")
        ->check(CLI::IsMember(std::vector<int>(kTerminalSpeeds.begin(), kTerminalSpeeds.end())));
    ChooseOnTheTerminals(commandLine, *scan, open,
                         [fixedBaud](TerminalCommands& t) { return t.Scan(*fixedBaud); });
}

}  // namespace kelo::cli
