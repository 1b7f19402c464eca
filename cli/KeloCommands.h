#pragma once
// Every command of `kelo`, group by group in the order the help lists them:
// the line commands (line/), the collector (collect/), the store's readers
// (readers/), the people who hold the cards (people/), the decisions on
// possible repeats (review/). A new command joins the registration function
// of its group, or a new group joins here.

#include "line/LineCommands.h"

namespace kelo::cli {

void AddKeloCommands(CommandLine& commandLine, const OpenTerminals& open = OpenSession);

}  // namespace kelo::cli
