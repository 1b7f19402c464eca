#pragma once
// Working hours from clockings, one clocking at a time.
//
// Clockings come in the order of their times for each person (the store's
// order by timestamp gives it); each person has at most one working day
// open, and a day is handed to the sink as soon as it closes: when that
// person's next clocking begins another working day, or at Finish. So a
// year of a site never needs its clockings in memory, only one open day
// per person and the period's totals.
//
// A day that can take no more clockings is closed as the stream passes it
// (see EarliestOpenDate), so that a reader that writes days in the order of
// their dates holds back only a few days, whoever stops clocking.
//
// A working day begins with a person's first clocking (after the previous
// working day) and is dated by it. It takes every clocking less than the
// longest shift (16 h) after that first clocking, and the out, with its
// breaks, that ends a shift begun in it, if less than the longest shift
// after that shift's in. The person is the holder of the card on the
// clocking's own date; a card nobody held is a person of its own.
//
// Days dated outside the options' period are worked out but not reported:
// feed the clockings from the day before the period to the day after it,
// so that its first and last working days are whole.

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "attendance/CardHolders.h"
#include "attendance/Clocking.h"
#include "attendance/DayHours.h"
#include "attendance/HoursOptions.h"
#include "attendance/KeyMeanings.h"
#include "attendance/WallClock.h"
#include "attendance/WorkingDay.h"

namespace kelo::attendance {

class HoursComputation {
  public:
    using DaySink = std::function<void(const DayHours&)>;

    // Throws std::invalid_argument when an option is out of its range.
    // `holders` must outlive the computation.
    HoursComputation(const CardHolders& holders, const KeyMeanings& keys,
                     const HoursOptions& options, DaySink sink);
    HoursComputation(const HoursComputation&) = delete;
    HoursComputation& operator=(const HoursComputation&) = delete;

    // Throws std::invalid_argument for a timestamp that is not a time, a
    // zone the system does not know, or a clocking earlier than the one
    // before it of the same person.
    void Add(const ClockingView& clocking);
    // The same for a clocking whose timestamp is a time; false, and nothing
    // added, for one whose is not (a date the terminal gave unreadable).
    bool AddIfDated(const ClockingView& clocking);
    // Closes every open day; the totals of everyone with a working day in
    // the period, employees by number, then cards nobody held.
    std::vector<PeriodTotals> Finish();

    // The date of the earliest working day still open; "" when none is. With
    // clockings fed in the order of their wall-clock times, every day handed
    // over later is dated on or after the earlier of this and the date of
    // the clocking last added.
    std::string EarliestOpenDate() const;

  private:
    struct PersonState {
        std::optional<WorkingDay> day;
        std::optional<int64_t> lastMoment;
        std::optional<PeriodTotals> totals;
    };
    // FNV-1a: card numbers are short, and looked up once a clocking.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            uint64_t hash = 14695981039346656037u;
            for (const char c : text)
                hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
            return static_cast<size_t>(hash);
        }
    };

    // A card's holder and person as last found: they hold for every day
    // of that holder's period (a card nobody held: for that day alone), so
    // that a card's next clockings cost one look-up. The period as day
    // numbers: compared a clocking at a time.
    struct CardSeen {
        const CardHolder* holder = nullptr;
        PersonState* person = nullptr;
        int64_t firstDay = 0, lastDay = -1;
        bool Covers(int64_t day) const { return firstDay <= day && day <= lastDay; }
    };

    Meaning MeaningOf(int key) const;
    void AddAt(const ClockingView& clocking, Meaning meaning, int64_t wallSeconds);
    PersonState& StateOf(const ClockingView& clocking, int64_t day, const CardHolder*& holder);
    void CloseDay(PersonState& person);
    void CloseDaysEndedBefore(int64_t moment);
    bool InPeriod(const std::string& date) const;

    const CardHolders& holders_;
    KeyMeanings keys_;
    HoursOptions options_;
    PairingRules rules_;
    DaySink sink_;
    ZoneReader zones_;
    // "e" + employee number, or "c" + card for a card nobody held.
    std::unordered_map<std::string, PersonState, TextHash, std::equal_to<>> people_;
    std::string personKey_;
    std::unordered_map<std::string, CardSeen, TextHash, std::equal_to<>> cards_;
    // The latest moment added, and when open days are next looked over.
    int64_t latest_ = INT64_MIN;
    int64_t nextSweep_ = INT64_MIN;
};

}  // namespace kelo::attendance
