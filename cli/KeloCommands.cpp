#include "KeloCommands.h"

#include "collect/CollectCommand.h"
#include "readers/ReaderCommands.h"

namespace kelo::cli {

void AddKeloCommands(CommandLine& commandLine, const OpenTerminals& open) {
    AddLineCommands(commandLine, open);
    AddCollectCommand(commandLine);
    AddReaderCommands(commandLine);
}

}  // namespace kelo::cli
