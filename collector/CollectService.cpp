#include "collector/CollectService.h"

#include <time.h>

#include <algorithm>

#include "store/LocalTime.h"

namespace kelo::collector {

namespace {

// The longest single wait: a wall clock that was set, and a stop or a
// reload that a signal could not cut short, are seen within this.
constexpr int64_t kLongestSleepMs = 60 * 1000;

// When the next round is due: on the even clock for `every`, in local civil
// seconds for times of the day.
struct Due {
    bool civil = false;
    int64_t at = 0;  // milliseconds on the even clock, or civil seconds
};

Due NextDue(const CollectSchedule& schedule, ServiceClock& clock, int64_t startSeconds) {
    if (!schedule.timesOfDay.empty()) return {true, NextRound(schedule, 0, clock.LocalCivilNow())};
    const int64_t now = clock.MonotonicMs() / 1000;
    return {false, NextRound(schedule, startSeconds, now) * 1000};
}

}  // namespace

int64_t SystemClock::MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t SystemClock::LocalCivilNow() {
    return store::LocalCivilNow();
}

void RunOnSchedule(ServiceClock& clock, const CollectSchedule& schedule,
                   const ServiceSteps& steps) {
    while (!steps.stopRequested()) {
        // Whole seconds, so that the rounds keep to the same grid.
        const int64_t startSeconds = clock.MonotonicMs() / 1000;
        steps.round();
        Due due = NextDue(schedule, clock, startSeconds);
        for (;;) {
            if (steps.stopRequested()) return;
            if (steps.reload && steps.reload()) due = NextDue(schedule, clock, startSeconds);
            const int64_t left =
                due.civil ? (due.at - clock.LocalCivilNow()) * 1000 : due.at - clock.MonotonicMs();
            if (left <= 0) break;
            clock.Sleep(std::min(left, kLongestSleepMs));
        }
    }
}

}  // namespace kelo::collector
