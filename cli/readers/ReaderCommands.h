#pragma once
// The store's readers: `kelo export`, `kelo report hours` (and its old name
// `kelo report daily`) and `kelo status`. Each finds the store as the
// collector does (--store, else the `store` of the collector's --config
// FILE, else the default file) and opens it read-only: a reader never
// creates, migrates or changes a store.

#include "shared/CommandLine.h"

namespace kelo::cli {

void AddReaderCommands(CommandLine& commandLine);

}  // namespace kelo::cli
