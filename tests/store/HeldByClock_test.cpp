// When an erase's outcome is unknown and the terminal still begins with the
// held run, its clock decides: a record stamped where no clocking made after
// the erase could be proves the erase did not happen. Each case is the held
// download (its records, its erase, the clock's offset then) and the next
// one (its end, the clock's offset then).

#include "store/HeldByClock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelo::store {
namespace {

struct Case {
    const char* name;
    std::vector<TerminalRecord> held;
    std::optional<int> driftBefore;
    std::optional<int> driftAfter;
    bool want;
    // The erase was asked for at 10:00:50; the next download ended an hour
    // later, unless a case says otherwise.
    std::string erase = "2025-03-01T10:00:50";
    std::string next = "2025-03-01T11:00:05";
};

TerminalRecord At(const std::string& date, const std::string& time) {
    return {"100042", 1, date, time};
}

const Case kCases[] = {
    {"StampedHalfAnHourBefore", {At("2025/03/01", "09:30")}, 0, 0, true},
    {"WithoutTheYear", {At("03/01", "09:30")}, 0, 0, true},
    // A card shown right after the erase is stamped with its minute.
    {"StampedInTheErasesMinute", {At("2025/03/01", "10:00")}, 0, 0, false},
    {"StampedWithinTheMargin", {At("2025/03/01", "09:59")}, 0, 0, false},
    {"StampedJustBeyondTheMargin", {At("2025/03/01", "09:58")}, 0, 0, true},
    // One record the erase cannot have left proves it did not happen.
    {"OneOfTheRunSuffices", {At("2025/03/01", "09:30"), At("2025/03/01", "10:00")}, 0, 0, true},
    {"NoneOfTheRun", {At("2025/03/01", "10:00"), At("2025/03/01", "10:01")}, 0, 0, false},
    // Drift read at one download only: the clock may have jumped.
    {"DriftUnknownBefore", {At("2025/03/01", "09:30")}, std::nullopt, 0, false},
    {"DriftUnknownAfter", {At("2025/03/01", "09:30")}, 0, std::nullopt, false},
    {"DriftedWithinTheSteadyLimit", {At("2025/03/01", "09:30")}, 0, 30, true},
    {"DriftedBeyondIt", {At("2025/03/01", "09:30")}, 0, 31, false},
    // A power cut set it back an hour: a card shown at 10:30 after the
    // erase was stamped 09:30.
    {"ClockJumpedBack", {At("2025/03/01", "09:30")}, 0, -3600, false},
    {"ClockResetByAPowerCut", {At("2025/03/01", "09:30")}, 0, -790'000'000, false},
    // A clock ten minutes behind stamps a card shown after the erase 09:50
    // at the earliest, one ten minutes ahead 10:10.
    {"SteadilyBehindStampedBefore", {At("2025/03/01", "09:48")}, -600, -600, true},
    {"SteadilyBehindStampedAfter", {At("2025/03/01", "09:51")}, -600, -600, false},
    {"SteadilyAheadStampedLikeTheErase", {At("2025/03/01", "10:10")}, 600, 600, false},
    {"SteadilyAheadStampedBefore", {At("2025/03/01", "10:08")}, 600, 600, true},
    // 100 s ahead at the held download: the collector set it after the erase,
    // a card shown then was stamped 10:00, and it has drifted to 75 s since.
    {"SetRightAfterTheErase",
     {At("2025/03/01", "10:00")},
     100,
     75,
     false,
     "2025-03-01T10:00:50",
     "2025-03-03T10:00:05"},
    // Ten hours behind after a power cut, and not set since (it would be
    // close to the computer's now): the run was stamped before the cut.
    {"FarBehindAndNotSet", {At("2025/03/01", "08:30")}, -36000, -36001, true},
    {"FarBehindStampedLikeTheErase", {At("2025/03/01", "01:00")}, -36000, -36001, false},
    // Stamped a day ahead by a clock set right long before: no clocking
    // after the erase bears a stamp after the next download.
    {"StampedAfterTheNextDownload", {At("2025/03/02", "09:00")}, 0, 0, true},
    {"TheComputersClockWentBack",
     {At("2025/03/01", "09:30")},
     0,
     0,
     false,
     "2025-03-01T10:00:50",
     "2025-03-01T10:00:40"},
    // A year between the downloads: a date without its year may be from
    // either.
    {"AYearLaterWithoutTheYear",
     {At("03/01", "09:30")},
     0,
     0,
     false,
     "2025-03-01T10:00:50",
     "2026-03-02T10:00:05"},
    {"AYearLaterWithTheYear",
     {At("2025/03/01", "09:30")},
     0,
     0,
     true,
     "2025-03-01T10:00:50",
     "2026-03-02T10:00:05"},
    {"OldYearsEveWithoutTheYear",
     {At("12/31", "23:00")},
     0,
     0,
     true,
     "2025-12-31T23:59:00",
     "2026-01-01T01:00:00"},
    {"NewYearsDayWithoutTheYear",
     {At("01/01", "00:30")},
     0,
     0,
     false,
     "2025-12-31T23:59:00",
     "2026-01-01T01:00:00"},
    {"UnreadableDate", {At("13/45", "09:30")}, 0, 0, false},
    {"NoEraseTime", {At("2025/03/01", "09:30")}, 0, 0, false, "", "2025-03-01T11:00:05"},
};

TEST(HeldByClock, DecidesOnlyWhatTheClockProves) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HeldRecords held;
        held.erase = EraseOutcome::Unknown;
        held.records = c.held;
        held.driftSeconds = c.driftBefore;
        held.eraseRequested = c.erase;
        held.finished = c.erase;
        EXPECT_EQ(HeldByClock(held, {c.next, c.driftAfter}), c.want);
    }
}

}  // namespace
}  // namespace kelo::store
