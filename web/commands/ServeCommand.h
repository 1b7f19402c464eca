#pragma once
// `kelo serve`: the web console over the store, until SIGTERM or SIGINT.

namespace kelo::cli {
class CommandLine;
}

namespace kelo::web {

void AddServeCommand(cli::CommandLine& commandLine);

}  // namespace kelo::web
