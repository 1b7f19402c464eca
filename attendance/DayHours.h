#pragma once
// What the hours computation gives: per person and working day the first
// in, the last out, the minutes worked and on break, and what a clerk must
// look at; per person the totals of the period.

#include <cstdint>
#include <string>
#include <vector>

namespace kelo::attendance {

enum class ExceptionKind {
    MissingOut,        // an in without its out: the in counts nothing
    MissingIn,         // an out without its in: the out counts nothing
    OutsidePair,       // a break clocking while not in, or a break-in with no break begun
    BreakNotEnded,     // a break-out without its break-in: the break lasts to the out
    DoubleTap,         // a repeat of the clocking before it, counted once
    AwaitingReview,    // a possible repeat of a download, left out until reviewed
    RepeatedHourTime,  // stamped in the hour the clocks went back: read as the first
    SkippedHourTime,   // stamped in the hour the clocks skipped: read as the change
};

// "missing out", "missing in", "outside any pair", "break not ended",
// "double tap", "awaiting review", "repeated hour", "skipped hour".
const char* ExceptionName(ExceptionKind kind);

struct DayException {
    ExceptionKind kind;
    std::string at;  // the clocking concerned, "yyyy-mm-ddThh:mm:ss"
    std::string terminal;
    std::string clocking;  // its id (the store's, as export and kelo review give it)
};

// A known employee, or a card nobody held that day (employee empty).
struct Person {
    std::string employee;
    std::string name;
    std::string department;
    std::string card;  // the card of the working day's first clocking

    bool Known() const { return !employee.empty(); }
};

struct DayHours {
    Person person;
    std::string date;     // "yyyy-mm-dd": the day the working day began
    std::string firstIn;  // "yyyy-mm-ddThh:mm:ss" as clocked; empty when none
    std::string lastOut;
    int64_t workedMinutes = 0;
    int64_t breakMinutes = 0;
    std::vector<DayException> exceptions;  // in the order of their times
};

struct PeriodTotals {
    Person person;  // as on the person's last working day
    int days = 0;
    int64_t workedMinutes = 0;
    int64_t breakMinutes = 0;
    int exceptions = 0;
};

}  // namespace kelo::attendance
