#pragma once
// How the destinations stand, for the log, the metrics file and kelo status:
// pending, parked, the last success, the last error, the age of the oldest
// clocking not yet handed on.

#include <cstdint>
#include <string>
#include <vector>

#include "collector/PushTarget.h"
#include "collector/Pusher.h"
#include "store/Outbox.h"
#include "store/StoreBackend.h"

namespace kelo::collector {

// The figures of each target, in their order. Raises StoreError.
std::vector<store::PushStatus> PushStatuses(store::StoreBackend& store,
                                            const std::vector<PushTarget>& targets);

// Prometheus text, `now` in Unix seconds. An error's text is left to the
// log and the status: metrics carry numbers.
std::string PushMetricsText(const std::vector<store::PushStatus>& destinations, int64_t now);

// "hr: 120 delivered, 2 parked, 0 pending" or, for a failed push,
// "hr: failed: REASON (120 delivered, 2 parked before it; 30 pending)".
std::string PushResultText(const PushResult& result, const store::PushStatus& status);

}  // namespace kelo::collector
