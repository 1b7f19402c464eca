/*
 * Pairs one person's clockings into worked and break seconds and gathers the exceptions met on the
 * way. Count drops double taps, then hands the resolved meaning to In, Out or the break steps.
 * These share openIn_, breakOut_ and pairBreakSeconds_ for the pair in progress. Close must come
 * last: it ends an open pair, turns seconds into minutes and moves the DayHours out.
 */
#include "attendance/WorkingDay.h"

#include <algorithm>

namespace kelo::attendance {

WorkingDay::WorkingDay(const PairingRules& rules, Person person, const Stamp& first)
    : rules_(rules), start_(first.moment) {
    day_.person = std::move(person);
    day_.date.assign(first.clocking->timestamp.substr(0, 10));
}

Meaning WorkingDay::Resolve(Meaning meaning) const {
    if (!rules_.alternate) return meaning;
    return openIn_ ? Meaning::Out : Meaning::In;
}

bool WorkingDay::Takes(Meaning meaning, int64_t moment) const {
    // Example: with maxShiftSeconds 57600, a day begun at 06:00 still takes an out at 08:00 the
    // next morning when the open in came at 20:00.
    if (moment - start_ < rules_.maxShiftSeconds) return true;
    return Resolve(meaning) != Meaning::In && openIn_ &&
           moment - openIn_->moment < rules_.maxShiftSeconds;
}

// lastCounted_ moves only for counted clockings, so repeats are timed from the last counted one.
// The limit is inclusive: with 60 s, a repeat 60 s later is a tap and one 61 s later is not.
bool WorkingDay::IsDoubleTap(Meaning meaning, int64_t moment) const {
    // Without keys every clocking looks alike: any quick repeat is a tap.
    return rules_.doubleTapSeconds > 0 && lastCounted_ &&
           moment - *lastCounted_ <= rules_.doubleTapSeconds &&
           (rules_.alternate || meaning == lastMeaning_);
}

void WorkingDay::Note(ExceptionKind kind, const ClockingView& clocking) {
    day_.exceptions.push_back({kind, std::string(clocking.timestamp),
                               std::string(clocking.terminal), std::string(clocking.id)});
}

void WorkingDay::Count(Meaning meaning, const Stamp& stamp) {
    if (IsDoubleTap(meaning, stamp.moment)) {
        Note(ExceptionKind::DoubleTap, *stamp.clocking);
        return;
    }
    lastCounted_ = stamp.moment;
    lastMeaning_ = meaning;
    switch (Resolve(meaning)) {
        case Meaning::In:
            In(stamp);
            break;
        case Meaning::Out:
            Out(stamp);
            break;
        case Meaning::BreakOut:
            if (!openIn_ || breakOut_)
                Note(ExceptionKind::OutsidePair, *stamp.clocking);
            else
                breakOut_.emplace(stamp);
            break;
        case Meaning::BreakIn:
            if (!breakOut_) {
                Note(ExceptionKind::OutsidePair, *stamp.clocking);
                break;
            }
            // The break's length waits in pairBreakSeconds_ until the pair's out subtracts it.
            pairBreakSeconds_ += stamp.moment - breakOut_->moment;
            breakOut_.reset();
            break;
        case Meaning::Ignore:
            break;
    }
}

void WorkingDay::In(const Stamp& stamp) {
    // Reached only outside alternate mode, where Resolve gives In only when no in is open.
    if (openIn_) EndOpenIn();
    if (rules_.alternate && lastOut_) breakSeconds_ += stamp.moment - *lastOut_;
    openIn_.emplace(stamp);
    pairBreakSeconds_ = 0;
    if (day_.firstIn.empty()) day_.firstIn.assign(stamp.clocking->timestamp);
}

void WorkingDay::Out(const Stamp& stamp) {
    // Kept even for an out with no in before it.
    day_.lastOut.assign(stamp.clocking->timestamp);
    lastOut_ = stamp.moment;
    if (!openIn_) {
        Note(ExceptionKind::MissingIn, *stamp.clocking);
        return;
    }
    if (breakOut_) {
        // Nothing says when the break ended: it lasts to the out, as clocked.
        Note(ExceptionKind::BreakNotEnded, *breakOut_);
        pairBreakSeconds_ += stamp.moment - breakOut_->moment;
        breakOut_.reset();
    }
    // Rounding moves the wall-clock times; the real span between them is
    // the span of the moments moved by as much.
    const int64_t step = rules_.roundingSeconds;
    const int64_t in =
        openIn_->moment +
        (RoundWallClock(openIn_->wall, rules_.rounding, step, false) - openIn_->wall);
    const int64_t out =
        stamp.moment + (RoundWallClock(stamp.wall, rules_.rounding, step, true) - stamp.wall);
    // Breaks longer than the rounded span count zero worked seconds, yet they still all count as
    // breaks below.
    workedSeconds_ += std::max<int64_t>(0, out - in - pairBreakSeconds_);
    breakSeconds_ += pairBreakSeconds_;
    pairBreakSeconds_ = 0;
    openIn_.reset();
}

void WorkingDay::EndOpenIn() {
    // The unended pair adds nothing to worked or break seconds, and its break tally is discarded.
    Note(ExceptionKind::MissingOut, *openIn_);
    if (breakOut_) Note(ExceptionKind::BreakNotEnded, *breakOut_);
    openIn_.reset();
    breakOut_.reset();
    pairBreakSeconds_ = 0;
}

DayHours WorkingDay::Close() {
    if (openIn_) EndOpenIn();
    // Truncated: 5999 seconds give 99 minutes.
    day_.workedMinutes = workedSeconds_ / 60;
    day_.breakMinutes = breakSeconds_ / 60;
    // Exceptions on held clockings are noted only when their pair ends, after later clockings,
    // hence the sort by at. Equal ones keep the order they were noted in.
    std::stable_sort(day_.exceptions.begin(), day_.exceptions.end(),
                     [](const DayException& a, const DayException& b) { return a.at < b.at; });
    return std::move(day_);
}

}  // namespace kelo::attendance
