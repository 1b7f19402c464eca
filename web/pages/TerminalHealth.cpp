/*
 * Classifies a terminal for the Terminals page. HealthOf checks in order: a failure streak (told
 * apart as line busy by the collector's error text), then whether the terminal is configured, then
 * whether it was ever downloaded. Last, it checks whether the last download is older than
 * StaleAfter, which is derived from LongestWait over the schedule.
 */
#include "web/pages/TerminalHealth.h"

#include <algorithm>

#include "store/LocalTime.h"

namespace kelo::web {

namespace {

// Five minutes, in seconds.
constexpr int64_t kMargin = 5 * 60;

// The collector's own words for a serial line another program holds open.
bool LineHeldBusy(const std::string& failure) {
    return failure.find("in use by another program") != std::string::npos ||
           failure.find("Port already open") != std::string::npos;
}

}  // namespace

const char* HealthWord(Health health) {
    switch (health) {
        case Health::Ok:
            return "ok";
        case Health::NeverCollected:
            return "never collected";
        case Health::Failing:
            return "failing";
        case Health::LineBusy:
            return "line busy";
        case Health::Stale:
            return "stale";
        case Health::NotConfigured:
            return "not configured";
    }
    return "ok";
}

bool NeedsAttention(Health health) {
    return health != Health::Ok && health != Health::NotConfigured;
}

int64_t LongestWait(const collector::CollectSchedule& schedule) {
    const std::vector<int>& times = schedule.timesOfDay;
    if (times.empty()) return schedule.everySeconds;
    // `times` are read as ascending seconds of the day. With 06:00 and 18:00 (21600 and 64800),
    // the wait across midnight is 86400 - 64800 + 21600 = 43200.
    int64_t longest = 86400 - times.back() + times.front();  // across midnight
    for (size_t i = 1; i < times.size(); ++i)
        longest = std::max<int64_t>(longest, times[i] - times[i - 1]);
    return longest;
}

int64_t StaleAfter(const collector::CollectSchedule& schedule) {
    // Integer arithmetic: a longest wait of 43200 gives 64800 + 300 = 65100 seconds.
    return LongestWait(schedule) * 3 / 2 + kMargin;
}

Health HealthOf(const store::TerminalStatus* status, bool configured,
                const collector::CollectSchedule& schedule, const std::string& now) {
    // A failure streak is checked before NotConfigured, so an unconfigured terminal that fails
    // still needs attention.
    if (status && status->failuresInARow > 0)
        return LineHeldBusy(status->lastFailure) ? Health::LineBusy : Health::Failing;
    if (!configured) return Health::NotConfigured;
    if (!status || status->lastDownload.empty()) return Health::NeverCollected;
    const std::optional<int64_t> last = store::ParseCivilText(status->lastDownload);
    const std::optional<int64_t> at = store::ParseCivilText(now);
    // If either time fails to parse, the terminal counts as Ok rather than stale.
    if (last && at && *at - *last > StaleAfter(schedule)) return Health::Stale;
    return Health::Ok;
}

}  // namespace kelo::web
