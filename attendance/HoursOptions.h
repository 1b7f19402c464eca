#pragma once
// How a site counts working time: the double-tap window, rounding, the
// longest shift, and the period reported.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::attendance {

// Rounding of the in and out of every pair, to a step of the wall clock
// (15 minutes: 07:45, 08:00, ...). In the employee's favour an in is
// rounded down and an out up.
enum class Rounding { None, Up, Down, Nearest, EmployeesFavour };

struct HoursOptions {
    // A clocking with the same meaning as the one counted before it, at most
    // this many minutes after it, is a double tap: shown, counted once.
    // 0: none.
    int doubleTapMinutes = 2;
    Rounding rounding = Rounding::None;
    int roundingMinutes = 0;  // the step when rounding: divides an hour
    // A working day takes the clockings less than this after its first
    // one; an in still without its out after this long has a missing out.
    int maxShiftHours = 16;
    // The days reported ("yyyy-mm-dd", both included; empty: no limit).
    // Working days dated outside are worked out but not reported.
    std::string from, to;
};

// "none", "up", "down", "nearest", "favour"; nothing for another word.
std::optional<Rounding> ParseRounding(std::string_view word);

// Every value out of its range, in words.
std::vector<std::string> ValidateHoursOptions(const HoursOptions& options);

// A wall-clock time (seconds) rounded to `stepSeconds`; `up` for an out in
// the employee's favour.
int64_t RoundWallClock(int64_t wallSeconds, Rounding rounding, int64_t stepSeconds, bool isOut);

}  // namespace kelo::attendance
