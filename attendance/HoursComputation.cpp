/*
 * Turns a stream of clockings into working days and period totals. Add and AddIfDated parse the
 * wall-clock time and drop ignored keys; AddAt reads the moment in the clocking's zone, finds the
 * person through the card's holder on that wall-clock day, and lets that person's single open
 * WorkingDay take the clocking, or closes the day and opens another. CloseDay hands the sink only
 * days dated in the period and adds them to the person's totals. Every six hours of stream time,
 * days that can take no more clockings are closed, and Finish closes the rest and returns the
 * totals sorted.
 */
#include "attendance/HoursComputation.h"

#include <algorithm>
#include <stdexcept>

namespace kelo::attendance {

namespace {

// Runs in the member initialiser list, so bad options throw before any state is built; minutes and
// hours become seconds, e.g. the default 16 h shift gives 57 600.
PairingRules RulesOf(const KeyMeanings& keys, const HoursOptions& options) {
    const std::vector<std::string> problems = ValidateHoursOptions(options);
    if (!problems.empty()) {
        std::string message = "hours options refused:";
        for (const std::string& p : problems) message += "\n  " + p;
        throw std::invalid_argument(message);
    }
    PairingRules rules;
    rules.alternate = keys.alternate;
    rules.doubleTapSeconds = int64_t{options.doubleTapMinutes} * 60;
    rules.rounding = options.rounding;
    rules.roundingSeconds = int64_t{options.roundingMinutes} * 60;
    rules.maxShiftSeconds = int64_t{options.maxShiftHours} * 3600;
    return rules;
}

Person PersonOf(const CardHolder* holder, std::string_view card) {
    if (!holder) return {"", "", "", std::string(card)};
    return {holder->employee, holder->name, holder->department, std::string(card)};
}

std::string Named(const ClockingView& c) {
    return "clocking " + std::string(c.id) + " (card " + std::string(c.card) + ", " +
           std::string(c.timestamp) + ")";
}

}  // namespace

HoursComputation::HoursComputation(const CardHolders& holders, const KeyMeanings& keys,
                                   const HoursOptions& options, DaySink sink)
    : holders_(holders),
      keys_(keys),
      options_(options),
      rules_(RulesOf(keys, options)),
      sink_(std::move(sink)) {}

// In alternate mode every clocking is taken as an In whatever its key, so none is ignored; the
// rules carry the alternate flag into the pairing.
Meaning HoursComputation::MeaningOf(int key) const {
    return keys_.alternate ? Meaning::In : keys_.Of(key);
}

// The key is checked first, so an ignored clocking with an unreadable timestamp is dropped without
// an exception.
void HoursComputation::Add(const ClockingView& clocking) {
    const Meaning meaning = MeaningOf(clocking.key);
    if (meaning == Meaning::Ignore) return;
    const std::optional<int64_t> wall = ParseWallClock(clocking.timestamp);
    if (!wall) throw std::invalid_argument(Named(clocking) + ": not a time (yyyy-mm-ddThh:mm:ss)");
    AddAt(clocking, meaning, *wall);
}

// The timestamp is parsed first, so an unreadable one gives false even for an ignored key, and an
// ignored but dated clocking gives true.
bool HoursComputation::AddIfDated(const ClockingView& clocking) {
    const std::optional<int64_t> wall = ParseWallClock(clocking.timestamp);
    if (!wall) return false;
    const Meaning meaning = MeaningOf(clocking.key);
    if (meaning != Meaning::Ignore) AddAt(clocking, meaning, *wall);
    return true;
}

void HoursComputation::AddAt(const ClockingView& clocking, Meaning meaning, int64_t wallSeconds) {
    Moment moment;
    try {
        // The zone reader's refusal is rethrown with the clocking named, so the message points at
        // the stored clocking.
        moment = zones_.Read(clocking.timeZone, wallSeconds);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(Named(clocking) + ": " + e.what());
    }

    // Wall-clock order across zones is real order only within a day or so:
    // a day is closed once the stream is that far past its last moment. The
    // open days are looked over every few hours of the stream: each look
    // goes through everyone.
    constexpr int64_t kZoneSpread = 27 * 3600;
    constexpr int64_t kSweepEvery = 6 * 3600;
    latest_ = std::max(latest_, moment.seconds);
    // `nextSweep_` starts at INT64_MIN, so the first clocking sweeps at once, finding nothing
    // open, and sets the next sweep six hours of moments later.
    if (latest_ >= nextSweep_) {
        CloseDaysEndedBefore(latest_ - kZoneSpread);
        nextSweep_ = latest_ + kSweepEvery;
    }

    const CardHolder* holder = nullptr;
    // Days of the wall clock, as the holders' periods are.
    const int64_t calendarDay = wallSeconds / 86400 - (wallSeconds % 86400 < 0 ? 1 : 0);
    PersonState& person = StateOf(clocking, calendarDay, holder);

    // Order is checked per person, on moments after zone reading, so two cards of one employee
    // must also come in order; equal moments pass.
    if (person.lastMoment && moment.seconds < *person.lastMoment)
        throw std::invalid_argument(Named(clocking) +
                                    ": comes before the clocking before it of the same person; "
                                    "clockings must come in the order of their times");
    person.lastMoment = moment.seconds;

    const Stamp stamp{moment.seconds, wallSeconds, &clocking};
    // The previous day is closed before the new one opens, because a person holds at most one open
    // day.
    if (person.day && !person.day->Takes(meaning, moment.seconds)) CloseDay(person);
    if (!person.day) person.day.emplace(rules_, PersonOf(holder, clocking.card), stamp);
    WorkingDay& day = *person.day;
    if (moment.reading == WallReading::Repeated)
        day.Note(ExceptionKind::RepeatedHourTime, clocking);
    else if (moment.reading == WallReading::Skipped)
        day.Note(ExceptionKind::SkippedHourTime, clocking);
    // A possible repeat is only noted and never counted, so it adds no time until reviewed.
    if (clocking.possibleRepeat)
        day.Note(ExceptionKind::AwaitingReview, clocking);
    else
        day.Count(meaning, stamp);
}

HoursComputation::PersonState& HoursComputation::StateOf(const ClockingView& clocking, int64_t day,
                                                         const CardHolder*& holder) {
    auto seen = cards_.find(clocking.card);
    // The card text is copied into the map only on the card's first clocking.
    if (seen == cards_.end()) seen = cards_.emplace(std::string(clocking.card), CardSeen{}).first;
    CardSeen& card = seen->second;
    // A fresh CardSeen has firstDay 0 and lastDay -1, covering no day, so its first clocking
    // always looks up its holder.
    if (!card.person || !card.Covers(day)) {
        card.holder = holders_.HolderOn(clocking.card, clocking.timestamp.substr(0, 10));
        // An end of the period that is no date holds for this day only: the
        // holders are asked again the next.
        card.firstDay = card.lastDay = day;
        if (const CardHolder* h = card.holder) {
            card.firstDay =
                h->validFrom.empty() ? INT64_MIN : CalendarDayNumber(h->validFrom).value_or(day);
            card.lastDay =
                h->validTo.empty() ? INT64_MAX : CalendarDayNumber(h->validTo).value_or(day);
        }
        // A reused buffer; the "e" and "c" prefixes keep employee "123" apart from an unheld card
        // "123", and all cards of one employee share one state.
        personKey_.assign(card.holder ? "e" : "c");
        personKey_ += card.holder ? std::string_view(card.holder->employee) : clocking.card;
        auto found = people_.find(std::string_view(personKey_));
        if (found == people_.end()) found = people_.emplace(personKey_, PersonState{}).first;
        // The map's elements stay where they are as it grows.
        card.person = &found->second;
    }
    holder = card.holder;
    return *card.person;
}

bool HoursComputation::InPeriod(const std::string& date) const {
    // Text comparison of "yyyy-mm-dd" dates, both ends included.
    return (options_.from.empty() || options_.from <= date) &&
           (options_.to.empty() || date <= options_.to);
}

void HoursComputation::CloseDay(PersonState& person) {
    const DayHours day = person.day->Close();
    // The day is closed even when outside the period, so it still ends its shifts but adds nothing
    // to the totals.
    person.day.reset();
    if (!InPeriod(day.date)) return;
    if (!person.totals) person.totals.emplace();
    PeriodTotals& totals = *person.totals;
    // Overwritten on every closed day, so the totals keep the person of the last day closed.
    totals.person = day.person;
    ++totals.days;
    totals.workedMinutes += day.workedMinutes;
    totals.breakMinutes += day.breakMinutes;
    totals.exceptions += static_cast<int>(day.exceptions.size());
    sink_(day);
}

void HoursComputation::CloseDaysEndedBefore(int64_t moment) {
    // Goes through every person, which is why sweeps run only every few hours of the stream.
    for (auto& [key, person] : people_)
        if (person.day && person.day->TakesUntil() < moment) CloseDay(person);
}

// Dates compare as texts, which orders "yyyy-mm-dd" by day.
std::string HoursComputation::EarliestOpenDate() const {
    std::string earliest;
    for (const auto& [key, person] : people_)
        if (person.day && (earliest.empty() || person.day->Date() < earliest))
            earliest = person.day->Date();
    return earliest;
}

std::vector<PeriodTotals> HoursComputation::Finish() {
    std::vector<PeriodTotals> totals;
    for (auto& [key, person] : people_) {
        if (person.day) CloseDay(person);
        if (person.totals) totals.push_back(*person.totals);
    }
    // Known people first, ordered by employee number as text ("10" before "9"), then unheld cards
    // by card text.
    std::sort(totals.begin(), totals.end(), [](const PeriodTotals& a, const PeriodTotals& b) {
        if (a.person.Known() != b.person.Known()) return a.person.Known();
        return a.person.Known() ? a.person.employee < b.person.employee
                                : a.person.card < b.person.card;
    });
    return totals;
}

}  // namespace kelo::attendance
