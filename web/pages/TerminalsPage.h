#pragma once
// The Terminals page: per terminal of the configuration and of the store its
// last collection and outcome, clockings stored, clock drift, last error and
// how it stands (TerminalHealth.h); per destination of the configuration's
// [[push]] tables what waits to be delivered and what is parked.

#include "web/WebApp.h"

namespace kelo::web {

void AddTerminalsPage(WebApp& app);

}  // namespace kelo::web
