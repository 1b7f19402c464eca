#include "attendance/HoursOptions.h"

#include "attendance/WallClock.h"

namespace kelo::attendance {

std::optional<Rounding> ParseRounding(std::string_view word) {
    if (word == "none") return Rounding::None;
    if (word == "up") return Rounding::Up;
    if (word == "down") return Rounding::Down;
    if (word == "nearest") return Rounding::Nearest;
    if (word == "favour") return Rounding::EmployeesFavour;
    return std::nullopt;
}

std::vector<std::string> ValidateHoursOptions(const HoursOptions& options) {
    std::vector<std::string> problems;
    if (options.doubleTapMinutes < 0 || options.doubleTapMinutes > 60)
        problems.push_back("the double-tap window must be 0 to 60 minutes");
    // A step that divides the hour keeps every day's steps on the same times.
    if (options.rounding != Rounding::None &&
        (options.roundingMinutes < 1 || 60 % options.roundingMinutes != 0))
        problems.push_back(
            "the rounding step must divide an hour (1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30 or 60 "
            "minutes)");
    // Up to a day, so that the day before the period and the day after it
    // hold every clocking of its first and last working days.
    if (options.maxShiftHours < 1 || options.maxShiftHours > 24)
        problems.push_back("the longest shift must be 1 to 24 hours");
    for (const std::string* day : {&options.from, &options.to})
        if (!day->empty() && !IsCalendarDay(*day))
            problems.push_back("\"" + *day + "\" is not a date (yyyy-mm-dd)");
    if (problems.empty() && !options.from.empty() && !options.to.empty() &&
        options.to < options.from)
        problems.push_back("the period ends " + options.to + ", before it begins " + options.from);
    return problems;
}

int64_t RoundWallClock(int64_t wallSeconds, Rounding rounding, int64_t stepSeconds, bool isOut) {
    if (rounding == Rounding::None || stepSeconds <= 0) return wallSeconds;
    // Steps counted from a midnight; floor division also before 1970.
    int64_t past = wallSeconds % stepSeconds;
    if (past < 0) past += stepSeconds;
    const int64_t down = wallSeconds - past;
    const int64_t up = past == 0 ? down : down + stepSeconds;
    switch (rounding) {
        case Rounding::Up:
            return up;
        case Rounding::Down:
            return down;
        case Rounding::Nearest:
            return past * 2 < stepSeconds ? down : up;
        case Rounding::EmployeesFavour:
            return isOut ? up : down;
        case Rounding::None:
            break;
    }
    return wallSeconds;
}

}  // namespace kelo::attendance
