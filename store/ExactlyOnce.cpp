#include "store/ExactlyOnce.h"

#include <algorithm>

#include "store/LocalTime.h"

namespace kelo::store {

IngestPlan PlanIngest(const std::optional<HeldRecords>& held,
                      const std::vector<TerminalRecord>& delivered, const ClockAtDownload& clock) {
    IngestPlan plan;
    if (!held || held->erase == EraseOutcome::Erased) return plan;
    const auto& before = held->records;
    const bool prefix = before.size() <= delivered.size() &&
                        std::equal(before.begin(), before.end(), delivered.begin());
    if (held->erase == EraseOutcome::Unknown) {
        if (prefix && !before.empty()) {
            plan.recognised = static_cast<int>(before.size());
            // Not erased after all: the terminal holds the run still.
            plan.storeRecognised = !HeldByClock(*held, clock);
            plan.newEpoch = plan.storeRecognised;
        }
        return plan;
    }
    if (!prefix) {
        plan.mismatch = true;
        return plan;
    }
    plan.recognised = static_cast<int>(before.size());
    plan.newEpoch = false;
    return plan;
}

namespace {

// The day the years of short records are judged by. The records of this
// download include any stamped after the last download but before the
// collector then set the terminal's clock: a clock a day ahead after a power
// cut, set back after that download, has already stamped tomorrow's date on
// them, and judged by today alone they would go a year back. So the day is
// at least the one that clock showed at the end of the last download, with
// a minute for the erase and the setting that follow a download.
//
// A terminal's clock that is further ahead than that is wrong rather than
// early: a clock read a year ahead would date every later short record a
// year in the future, after the download that brought it. So the day is
// never later than the computer's day two days after the download.
CivilDate YearReference(const DownloadFacts& facts, const std::optional<HeldRecords>& held) {
    CivilDate day = facts.day;
    if (held && held->driftSeconds)
        if (const std::optional<int64_t> finished = ParseCivilText(held->finished))
            day = std::max(day, CivilDay(*finished + *held->driftSeconds + 60));
    if (const std::optional<int64_t> now = ParseCivilText(facts.finished))
        day = std::min(day, CivilDay(*now + kYearReferenceAheadSeconds));
    return day;
}

}  // namespace

IngestResult Ingest(StoreBackend& store, int64_t terminal,
                    const std::vector<TerminalRecord>& delivered, const DownloadFacts& facts) {
    const std::optional<HeldRecords> held = store.Held(terminal);
    const IngestPlan plan = PlanIngest(held, delivered, {facts.finished, facts.driftSeconds});

    NewDownload download;
    download.terminal = terminal;
    download.started = facts.started;
    download.finished = facts.finished;
    download.timeZone = facts.timeZone;
    download.delivered = static_cast<int>(delivered.size());
    download.recognised = plan.recognised;
    download.epoch = plan.newEpoch ? 0 : held->epoch;
    download.driftSeconds = facts.driftSeconds;

    const CivilDate day = YearReference(facts, held);
    IngestResult result;
    const int first = plan.storeRecognised ? 0 : plan.recognised;
    download.clockings.reserve(static_cast<size_t>(download.delivered - first));
    for (int i = first; i < download.delivered; ++i) {
        ClockingRow row;
        row.position = i + 1;
        row.record = delivered[static_cast<size_t>(i)];
        row.timestamp = ResolveTimestamp(row.record.date, row.record.time, day, &row.yearInferred);
        row.possibleRepeat = i < plan.recognised;
        result.possibleRepeats += row.possibleRepeat ? 1 : 0;
        download.clockings.push_back(std::move(row));
    }
    result.download = store.CommitDownload(download);
    result.delivered = download.delivered;
    result.stored = static_cast<int>(download.clockings.size());
    result.mismatch = plan.mismatch;
    return result;
}

}  // namespace kelo::store
