#include "web/WebCommands.h"

#include "shared/CommandLine.h"

namespace kelo::web {

void AddWebCommands(cli::CommandLine& commandLine) {
    (void)commandLine;
}

}  // namespace kelo::web
