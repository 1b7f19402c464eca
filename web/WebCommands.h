#pragma once
// The commands of the web console: `kelo serve` and `kelo user ...`
// (commands/), added to kelo's command line after its own.

namespace kelo::cli {
class CommandLine;
}

namespace kelo::web {

void AddWebCommands(cli::CommandLine& commandLine);

}  // namespace kelo::web
