#pragma once
// `kelo user add|list|remove|passwd|set-role`: the web console's users, in
// the store. There is no default user: the first administrator is added
// here, on the computer that holds the store (or reaches its database).

namespace kelo::cli {
class CommandLine;
}

namespace kelo::web {

void AddUserCommands(cli::CommandLine& commandLine);

}  // namespace kelo::web
