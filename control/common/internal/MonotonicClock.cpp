/*
 * Reads and sleeps on CLOCK_MONOTONIC: MonotonicMs turns the clock into fractional milliseconds,
 * and PauseMs turns a relative pause into an absolute deadline.
 */
#include "common/internal/MonotonicClock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace kelo::detail {

double MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1.0e6;
}

void PauseMs(double ms) {
    if (!(ms > 0)) return;
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double whole = std::floor(ms / 1000.0);
    end.tv_sec += static_cast<time_t>(whole);
    // The fraction stays below one second, so one carry suffices: 2500.5 ms adds 2 s and 500500000
    // ns.
    end.tv_nsec += static_cast<long>((ms - whole * 1000.0) * 1.0e6);
    if (end.tv_nsec >= 1000000000L) {
        end.tv_sec += 1;
        end.tv_nsec -= 1000000000L;
    }
    // An absolute end: a pause resumed after a signal still ends on time.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
    }
}

}  // namespace kelo::detail
