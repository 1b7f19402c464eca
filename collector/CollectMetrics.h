#pragma once
// Per-terminal figures of the collect service in the Prometheus text format,
// for node_exporter's textfile collector, so that an administrator can be
// alerted when a terminal has not been collected for hours:
//   time() - kelo_collect_last_success_timestamp_seconds > 4 * 3600

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/StoreBackend.h"

namespace kelo::collector {

// The figures of the terminals named in `names` (all when empty), as the
// store has them; `now` is the time of the round, in Unix seconds.
// `eraseWithheld`: the terminals the store kept from being erased in the
// round, with the store's reason.
std::string MetricsText(const std::vector<store::TerminalStatus>& status,
                        const std::set<std::string>& names, int64_t now,
                        const std::map<std::string, std::string>& eraseWithheld = {});

// A label's value as the text format quotes it.
std::string Escaped(const std::string& value);

// A local wall-clock time "yyyy-mm-ddThh:mm:ss" as Unix seconds; 0 for "".
int64_t UnixSecondsOfLocal(const std::string& civil);

}  // namespace kelo::collector
