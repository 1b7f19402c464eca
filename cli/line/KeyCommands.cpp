// `kelo key` and `kelo reset`: a function key set from afar (the key test),
// and a restart.

#include <CLI/CLI.hpp>

#include "line/LineCommands.h"

namespace kelo::cli {

void AddKeyCommands(CommandLine& commandLine, const OpenTerminals& open) {
    CLI::App& app = commandLine.App();
    CLI::App* key = app.add_subcommand("key", "Set a function key of the terminal (key test)");
    auto number = std::make_shared<int>(0);
    key->add_option("N", *number, "key number 0-7")->required()->check(CLI::Range(0, 7));
    ChooseOnTheTerminals(commandLine, *key, open,
                         [number](TerminalCommands& t) { return t.SetKey(*number); });

    CLI::App* reset = app.add_subcommand("reset", "Reset (restart) the terminal");
    ChooseOnTheTerminals(commandLine, *reset, open, [](TerminalCommands& t) { return t.Reset(); });
}

}  // namespace kelo::cli
