#pragma once
// When the collect service runs its rounds: every so long (`every = "15m"`),
// or at times of the day (`at = ["06:00", "12:30"]`), in the computer's local
// wall-clock time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelo::collector {

struct CollectSchedule {
    int64_t everySeconds = 15 * 60;
    std::vector<int> timesOfDay;  // seconds after midnight, sorted; not empty: used instead
};

// The longest period between two rounds: a year.
constexpr int64_t kLongestEvery = 366 * 86400;

// "90s", "15m", "2h", "1h30m"; nothing when the text is not such a duration,
// is zero or is longer than kLongestEvery.
std::optional<int64_t> ParseDuration(const std::string& text);
// "hh:mm" as seconds after midnight; nothing when it is not a time of day.
std::optional<int> ParseTimeOfDay(const std::string& text);

// The local civil second the round after one that began at `lastStart` is
// due, given it is now `now`. With `every` a round that overran its period
// does not make the next one follow at once: the next is the first period
// boundary after now. With times of day, the first of them after now.
int64_t NextRound(const CollectSchedule& schedule, int64_t lastStart, int64_t now);

}  // namespace kelo::collector
