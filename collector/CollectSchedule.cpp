/*
 * Parses interval and time-of-day texts and finds when the next collect round starts. Without
 * times of day, rounds fall on multiples of the interval counted from the last start. With them,
 * the next listed time after now is chosen from today, then from tomorrow.
 */
#include "collector/CollectSchedule.h"

#include <cctype>

namespace kelo::collector {

namespace {
constexpr int64_t kDay = 86400;
}

std::optional<int64_t> ParseDuration(const std::string& text) {
    int64_t total = 0;
    size_t i = 0;
    while (i < text.size()) {
        int64_t n = 0;
        const size_t digits = i;
        // Each term, and the sum after each, stays within the bound, so
        // nothing overflows however many terms or digits are given.
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            n = n * 10 + (text[i++] - '0');
            // Each term is checked against kLongestEvery digit by digit, so a long run of digits
            // cannot overflow `n`.
            if (n > kLongestEvery) return std::nullopt;
        }
        // A term needs at least one digit followed by a unit: "10" and "m" are rejected.
        if (i == digits || i == text.size()) return std::nullopt;
        int64_t unit = 0;
        switch (text[i++]) {
            case 's':
                unit = 1;
                break;
            case 'm':
                unit = 60;
                break;
            case 'h':
                unit = 3600;
                break;
            case 'd':
                unit = kDay;
                break;
            default:
                return std::nullopt;
        }
        // Checked by division before adding: "1h30m" gives 3600 + 1800 = 5400.
        if (n > (kLongestEvery - total) / unit) return std::nullopt;
        total += n * unit;
    }
    // Empty text leaves the total at 0, and "0s" does the same; both are rejected here.
    if (total <= 0) return std::nullopt;
    return total;
}

std::optional<int> ParseTimeOfDay(const std::string& text) {
    // The text must be exactly HH:MM, with two digits on each side of the colon.
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    for (size_t i : {0u, 1u, 3u, 4u})
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    const int h = std::stoi(text.substr(0, 2));
    const int m = std::stoi(text.substr(3, 2));
    if (h > 23 || m > 59) return std::nullopt;
    // "07:30" gives 7 × 3600 + 30 × 60 = 27000 seconds after midnight.
    return h * 3600 + m * 60;
}

int64_t NextRound(const CollectSchedule& schedule, int64_t lastStart, int64_t now) {
    if (schedule.timesOfDay.empty()) {
        const int64_t every = schedule.everySeconds;
        if (now < lastStart + every) return lastStart + every;
        // Missed rounds are skipped, not caught up: with lastStart 0, every 600 and now 1500, the
        // result is (1500 / 600 + 1) × 600 = 1800.
        return lastStart + ((now - lastStart) / every + 1) * every;
    }
    // Midnight of now's day in Unix time (UTC). The double modulo keeps it at or before now even
    // when now is negative.
    const int64_t midnight = now - ((now % kDay) + kDay) % kDay;
    // Today's times are tried before tomorrow's, and the first one later than now is returned.
    for (int64_t day : {int64_t{0}, kDay})
        for (int t : schedule.timesOfDay)
            if (midnight + day + t > now) return midnight + day + t;
    return midnight + kDay + schedule.timesOfDay.front();
}

}  // namespace kelo::collector
