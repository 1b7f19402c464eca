#include "readers/HoursRun.h"

#include "attendance/HoursComputation.h"
#include "collector/StoredPeople.h"
#include "store/LocalTime.h"

namespace kelo::cli {

namespace {

// The day `days` after (or before) a "yyyy-mm-dd".
std::string DayAfter(const std::string& day, int days) {
    const std::optional<int64_t> midnight = store::ParseCivilText(day + "T00:00:00");
    return store::CivilText(*midnight + int64_t{days} * 86400).substr(0, 10);
}

}  // namespace

attendance::KeyMeanings ReportKeys(const AttendanceSettings& settings) {
    attendance::KeyMeanings keys = settings.keys;
    if (!settings.keysGiven) keys.alternate = true;
    return keys;
}

void ComputeHours(store::StoreBackend& store, const attendance::KeyMeanings& keys,
                  const attendance::HoursOptions& options, HoursSink& sink) {
    const attendance::CardHolders holders = collector::StoredCardHolders(store);
    attendance::HoursComputation hours(holders, keys, options,
                                       [&sink](const attendance::DayHours& d) { sink.Day(d); });

    // The working days at the ends of the period take clockings from
    // beyond it: a night shift begun on its last day, or a shift begun the
    // day before its first that ends on it.
    store::ClockingFilter filter;
    filter.terminalTexts = false;
    if (!options.from.empty()) filter.from = DayAfter(options.from, -2);
    if (!options.to.empty()) filter.to = DayAfter(options.to, 2);
    attendance::ClockingView clocking;
    std::string date;
    store.EachClocking(filter, [&](const store::StoredClocking& c) {
        clocking.timestamp = c.row.timestamp;
        clocking.timeZone = c.timeZone;
        clocking.card = c.row.record.card;
        clocking.key = c.row.record.key;
        clocking.terminal = c.terminal;
        clocking.id = c.id;
        clocking.possibleRepeat = c.row.possibleRepeat;
        // A clocking whose date was unreadable has no day to count on.
        if (!hours.AddIfDated(clocking)) return;
        if (clocking.timestamp.compare(0, 10, date) == 0) return;
        // A new day of the stream: what can no longer be preceded goes out.
        date.assign(clocking.timestamp.substr(0, 10));
        const std::string open = hours.EarliestOpenDate();
        sink.WriteBefore(!open.empty() && open < date ? open : date);
    });
    sink.Finish(hours.Finish());
}

void WriteHoursReport(store::StoreBackend& store, const attendance::KeyMeanings& keys,
                      const attendance::HoursOptions& options, HoursFormat format,
                      const PeopleFilter& filter, StreamedOutput& out) {
    HoursReport report(format, out, filter);
    ComputeHours(store, keys, options, report);
}

}  // namespace kelo::cli
