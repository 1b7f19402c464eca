#pragma once
// The commands around the attendance store (collect, export, report,
// status) end alike: a store value that names no store is bad usage (status
// 2); a store that cannot be opened, read or written, and anything else that
// goes wrong while it is, is status 4 with "kelo: store: " and the reason.
// The database server's notices and warnings go to standard error, one line
// each, unless the command sends them elsewhere (the collector's log).

#include "shared/CommandLine.h"

namespace kelo::cli {

Action OnTheStore(Action action);

}  // namespace kelo::cli
