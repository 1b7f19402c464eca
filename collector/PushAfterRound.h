#pragma once
// The collect service's push after each round: every destination whose
// backoff has run out, on a connection of the round's own (taken from the
// round's connections and given back), a log line each (a failure at error
// priority, with its reason and what is pending).

#include <cstdint>

#include "collector/CollectConfig.h"
#include "collector/CollectLog.h"
#include "collector/PushRun.h"
#include "collector/StoreConnections.h"

namespace kelo::collector {

void PushAfterRound(const CollectConfig& config, StoreConnections& store, CollectLog& log,
                    PushBackoff& backoff, int64_t nowMs);

}  // namespace kelo::collector
