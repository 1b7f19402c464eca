// `kelo config` and `kelo version`: the terminal's configuration record, read
// or changed, and its version text.

#include <CLI/CLI.hpp>

#include "line/LineCommands.h"

namespace kelo::cli {

// "config" alone reads the record, as Name=Value lines or JSON with --json, and "config set"
// writes it. Each subcommand is bound to its terminal action through ChooseOnTheTerminals.
void AddConfigCommands(CommandLine& commandLine, const OpenTerminals& open) {
    CLI::App& app = commandLine.App();
    CLI::App* config = app.add_subcommand(
        "config", "Read the configuration: one Name=Value line per property (Booleans -1/0)");
    // Held in shared_ptrs so the value CLI11 parses into stays alive for the lambdas that run
    // after this function returns.
    auto json = std::make_shared<bool>(false);
    config->add_flag("--json", *json, "Print it as a JSON object instead");
    CLI::App* set = config->add_subcommand(
        "set",
        "Change properties and write the configuration; prints the new line settings. "
        "The terminal restarts with them.");
    auto assignments = std::make_shared<std::vector<std::string>>();
    set->add_option("assignment", *assignments,
                    "Name=Value, e.g. IDLength=8 Parity=even BaudRate=4800")
        ->required();
    // At most one subcommand; without one, the configuration is read.
    config->require_subcommand(0, 1);
    ChooseOnTheTerminals(commandLine, *config, open,
                         [json](TerminalCommands& t) { return t.ReadConfig(*json); });
    ChooseOnTheTerminals(commandLine, *set, open,
                         [assignments](TerminalCommands& t) { return t.SetConfig(*assignments); });

    // Asks the connected terminal, not this program, for its version text.
    CLI::App* version = app.add_subcommand("version",
                                           "Ask the terminal for its version text (the version "
                                           "of this program: kelo --version)");
    ChooseOnTheTerminals(commandLine, *version, open,
                         [](TerminalCommands& t) { return t.Version(); });
}

}  // namespace kelo::cli
