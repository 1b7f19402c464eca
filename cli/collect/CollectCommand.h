#pragma once
// `kelo collect`: every terminal into the attendance store, once (--once, for
// cron and timers) or as a service on the configuration's schedule. The
// terminals are those of --config FILE, or those of the global options. The
// collecting itself is the collector's (collector/); this gives it the
// program's lines, configuration, files and signals.

#include "shared/CommandLine.h"

namespace kelo::cli {

void AddCollectCommand(CommandLine& commandLine);

}  // namespace kelo::cli
