#pragma once
// The collect service's rounds in time: one at its start, then each as the
// schedule says, until it is asked to stop. `every` counts on a clock that
// never jumps, so the rounds keep their spacing when the wall clock changes
// (daylight-saving time, a clock set by hand or by NTP); times of the day
// (`at`) are the local wall-clock times, looked at again at least once a
// minute, so a change of the clock or of its offset is followed.

#include <cstdint>
#include <functional>

#include "collector/CollectSchedule.h"

namespace kelo::collector {

class ServiceClock {
  public:
    virtual ~ServiceClock() = default;
    // Milliseconds on a clock that only goes forward, evenly.
    virtual int64_t MonotonicMs() = 0;
    // The local wall-clock time in civil seconds (store/LocalTime.h).
    virtual int64_t LocalCivilNow() = 0;
    // Waits `ms`, or less when a signal comes.
    virtual void Sleep(int64_t ms) = 0;
};

// The computer's clocks; how to wait is left to the host (a service ends its
// waits at its signals). The even clock is CLOCK_BOOTTIME: it goes on
// through a suspend, so a round due during one runs on waking up.
class SystemClock : public ServiceClock {
  public:
    int64_t MonotonicMs() override;
    int64_t LocalCivilNow() override;
};

struct ServiceSteps {
    std::function<bool()> stopRequested;  // asked before each round and after each wait
    std::function<void()> round;          // runs one round
    // Asked after each wait, before the time is looked at: true when the
    // schedule was changed (a reload), which plans the next round afresh.
    std::function<bool()> reload;
};

// Runs rounds on `schedule` (read again after a reload) until
// `stopRequested` holds.
void RunOnSchedule(ServiceClock& clock, const CollectSchedule& schedule, const ServiceSteps& steps);

}  // namespace kelo::collector
