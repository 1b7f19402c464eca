/*
 * Registers every command group on the command line in help order; only the line commands receive
 * the function that opens terminals.
 */
#include "KeloCommands.h"

#include "collect/CollectCommand.h"
#include "people/PeopleCommands.h"
#include "push/PushCommands.h"
#include "readers/ReaderCommands.h"
#include "review/ReviewCommands.h"

namespace kelo::cli {

void AddKeloCommands(CommandLine& commandLine, const OpenTerminals& open) {
    AddLineCommands(commandLine, open);
    AddCollectCommand(commandLine);
    AddReaderCommands(commandLine);
    AddPeopleCommands(commandLine);
    AddReviewCommands(commandLine);
    AddPushCommands(commandLine);
}

}  // namespace kelo::cli
