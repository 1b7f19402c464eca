#pragma once
// `kelo people import FILE.csv [--dry-run]` replaces the store's list of who
// holds which card (PeopleFile.h, PeopleChanges.h); `kelo people list`
// prints it. Import writes: it opens the store as the collector does, and
// may create or bring its schema up to date; list only reads.

#include "shared/CommandLine.h"

namespace kelo::cli {

void AddPeopleCommands(CommandLine& commandLine);

}  // namespace kelo::cli
