/*
 * Registers the web console's commands on the command line: serving it first, then managing its
 * users.
 */
#include "web/WebCommands.h"

#include "shared/CommandLine.h"
#include "web/commands/ServeCommand.h"
#include "web/commands/UserCommands.h"

namespace kelo::web {

void AddWebCommands(cli::CommandLine& commandLine) {
    AddServeCommand(commandLine);
    AddUserCommands(commandLine);
}

}  // namespace kelo::web
