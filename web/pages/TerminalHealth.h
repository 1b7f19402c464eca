#pragma once
// How a terminal stands, for the Terminals page: collected in time, failing,
// its line held busy by another program, or not collected for longer than
// the schedule allows (stale).
//
// Stale: the last good download is older than one and a half times the
// longest wait between two rounds, plus five minutes. With `every = "15m"`
// that is 27.5 minutes: one round missed is tolerated (a round over many
// terminals takes a while, one may fail), the second is not. With times of
// day the longest wait is the longest gap between two of them, across
// midnight.

#include <cstdint>
#include <optional>
#include <string>

#include "collector/CollectSchedule.h"
#include "store/StoreBackend.h"

namespace kelo::web {

enum class Health {
    Ok,
    NeverCollected,  // configured, never downloaded
    Failing,         // the last collection failed
    LineBusy,        // ... because another program held the line
    Stale,           // not collected for longer than the schedule allows
    NotConfigured,   // in the store only: no schedule applies
};

// "ok", "never collected", "failing", "line busy", "stale", "not configured".
const char* HealthWord(Health health);
// Whether the row needs someone's attention.
bool NeedsAttention(Health health);

// The longest wait between two rounds of the schedule, in seconds.
int64_t LongestWait(const collector::CollectSchedule& schedule);
// Past this many seconds since its last good download a terminal is stale.
int64_t StaleAfter(const collector::CollectSchedule& schedule);

// `status` null: the store has never heard of the terminal. `now` is local
// civil time ("yyyy-mm-ddThh:mm:ss").
Health HealthOf(const store::TerminalStatus* status, bool configured,
                const collector::CollectSchedule& schedule, const std::string& now);

}  // namespace kelo::web
