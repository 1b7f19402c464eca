// kelo: the attendance terminal from the command line, for scripts, cron
// jobs and services as much as for people.

#include <iostream>
#include <string>

#include "KeloCommands.h"
#include "web/WebCommands.h"

#ifndef KELO_VERSION
#define KELO_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    kelo::cli::CommandLine commandLine(std::string("kelo ") + KELO_VERSION);
    kelo::cli::AddKeloCommands(commandLine);
    kelo::web::AddWebCommands(commandLine);
    if (auto status = commandLine.Parse(argc, argv, std::cout, std::cerr)) return *status;
    return commandLine.Run(std::cout, std::cerr);
}
