#include "store/HeldByClock.h"

#include <algorithm>
#include <cstdlib>

#include "store/LocalTime.h"

namespace kelo::store {

namespace {

// The minutes a clocking made after the erase can be stamped with, each
// as its first second: a clock that showed 10:00:59 stamped 10:00.
struct Window {
    int64_t first = 0;
    int64_t last = 0;
    bool Holds(int64_t minute) const { return minute + 60 > first && minute <= last; }
};

// A window longer than this holds every month and day: a record without
// its year proves nothing against it.
constexpr int64_t kLongerThanAYear = 367 * 86400;

// Whether the record could carry a stamp in the window: for a record
// without its year, in any year. An unreadable date proves nothing.
bool CouldBeAfterTheErase(const TerminalRecord& r, const Window& w) {
    bool inferred = false;
    const std::string exact = ResolveTimestamp(r.date, r.time, CivilDay(w.last), &inferred);
    if (exact.empty()) return true;
    if (!inferred) return w.Holds(*ParseCivilText(exact));
    if (w.last - w.first > kLongerThanAYear) return true;
    for (int year = CivilDay(w.first).year - 1; year <= CivilDay(w.last).year + 1; ++year) {
        const std::string stamp = ResolveTimestamp(r.date, r.time, {year, 12, 31}, &inferred);
        if (w.Holds(*ParseCivilText(stamp))) return true;
    }
    return false;
}

std::string Signed(int seconds) {
    return (seconds > 0 ? "+" : "") + std::to_string(seconds);
}

}  // namespace

std::string WhyClockUndecided(const HeldRecords& held, const ClockAtDownload& next) {
    const std::optional<int64_t> erase = ParseCivilText(held.eraseRequested);
    const std::optional<int64_t> finished = ParseCivilText(next.finished);
    if (!erase || !finished) return "the time of the erase or of the next download is not known";
    if (*finished < *erase) return "the computer's clock went back between the two downloads";
    if (!held.driftSeconds || !next.driftSeconds)
        return "the terminal's clock was not read at both downloads";
    const int before = *held.driftSeconds;
    const int after = *next.driftSeconds;
    if (std::abs(after - before) > kSteadyClockSeconds)
        return "the terminal's clock moved between the two downloads (" + Signed(before) +
               " s, then " + Signed(after) + " s off the computer's)";
    // The clock's offset since the erase: as read at either download, or
    // near zero once the collector set it (which it does after the erase).
    // A clock set then and found far off at the next download has jumped
    // since; one found close to its offset before was not set.
    const bool maybeSet = std::abs(after) <= kSteadyClockSeconds + kClockMarginSeconds;
    const int set = maybeSet ? 0 : before;
    const int lowest = std::min({before, after, set}) - kClockMarginSeconds;
    const int highest = std::max({before, after, set}) + kClockMarginSeconds;
    const Window window{*erase + lowest, *finished + highest};
    for (const TerminalRecord& r : held.records)
        if (!CouldBeAfterTheErase(r, window)) return "";
    return "stamped where a clocking made after the erase could be (" +
           CivilText(window.first).substr(0, 16) + " to " + CivilText(window.last).substr(0, 16) +
           " by the terminal's clock)";
}

bool HeldByClock(const HeldRecords& held, const ClockAtDownload& next) {
    return WhyClockUndecided(held, next).empty();
}

}  // namespace kelo::store
