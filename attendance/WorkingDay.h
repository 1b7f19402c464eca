#pragma once
// One person's working day while it is open: its in/out pairs, breaks and
// exceptions, taken one clocking at a time.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "attendance/Clocking.h"
#include "attendance/DayHours.h"
#include "attendance/HoursOptions.h"
#include "attendance/KeyMeanings.h"
#include "attendance/ShortText.h"

namespace kelo::attendance {

struct PairingRules {
    bool alternate = false;  // gaps between pairs are breaks; no key meanings
    int64_t doubleTapSeconds = 0;
    Rounding rounding = Rounding::None;
    int64_t roundingSeconds = 0;
    int64_t maxShiftSeconds = 0;
};

// A clocking placed in time.
struct Stamp {
    int64_t moment = 0;  // real seconds since the epoch
    int64_t wall = 0;    // its wall-clock seconds
    const ClockingView* clocking = nullptr;
};

class WorkingDay {
  public:
    WorkingDay(const PairingRules& rules, Person person, const Stamp& first);

    // Whether a clocking with this key meaning (ignored in alternate mode)
    // belongs to this day: it comes less than the longest shift after the
    // day's first clocking, or it ends a shift begun less than that before.
    bool Takes(Meaning meaning, int64_t moment) const;
    // A clocking counted in the pairs (not a possible repeat).
    void Count(Meaning meaning, const Stamp& stamp);
    void Note(ExceptionKind kind, const ClockingView& clocking);
    // Ends the day: an in still open has a missing out.
    DayHours Close();

    const std::string& Date() const { return day_.date; }
    // No clocking from this moment on belongs to this day (see Takes).
    int64_t TakesUntil() const {
        const int64_t fromStart = start_ + rules_.maxShiftSeconds;
        if (!openIn_) return fromStart;
        return std::max(fromStart, openIn_->moment + rules_.maxShiftSeconds);
    }

  private:
    // What the day keeps of a clocking it may name later.
    struct Held {
        explicit Held(const Stamp& stamp)
            : moment(stamp.moment),
              wall(stamp.wall),
              at(stamp.clocking->timestamp),
              terminal(stamp.clocking->terminal),
              id(stamp.clocking->id) {}
        int64_t moment, wall;
        ShortText at, terminal, id;
    };

    Meaning Resolve(Meaning meaning) const;
    bool IsDoubleTap(Meaning meaning, int64_t moment) const;
    void In(const Stamp& stamp);
    void Out(const Stamp& stamp);
    void EndOpenIn();
    void Note(ExceptionKind kind, const Held& held) {
        day_.exceptions.push_back({kind, held.at.Text(), held.terminal.Text(), held.id.Text()});
    }

    const PairingRules& rules_;
    DayHours day_;
    int64_t start_ = 0;
    int64_t workedSeconds_ = 0, breakSeconds_ = 0;
    std::optional<Held> openIn_;
    std::optional<Held> breakOut_;
    int64_t pairBreakSeconds_ = 0;
    std::optional<int64_t> lastOut_;  // for the gaps of alternate mode
    std::optional<int64_t> lastCounted_;
    Meaning lastMeaning_ = Meaning::Ignore;
};

}  // namespace kelo::attendance
