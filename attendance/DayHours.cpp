/*
 * Gives each kind of exception the short name that messages and reports show.
 */
#include "attendance/DayHours.h"

namespace kelo::attendance {

const char* ExceptionName(ExceptionKind kind) {
    switch (kind) {
        case ExceptionKind::MissingOut:
            return "missing out";
        case ExceptionKind::MissingIn:
            return "missing in";
        case ExceptionKind::OutsidePair:
            return "outside any pair";
        case ExceptionKind::BreakNotEnded:
            return "break not ended";
        case ExceptionKind::DoubleTap:
            return "double tap";
        case ExceptionKind::AwaitingReview:
            return "awaiting review";
        case ExceptionKind::RepeatedHourTime:
            return "repeated hour";
        case ExceptionKind::SkippedHourTime:
            return "skipped hour";
    }
    // Reached only for a value outside the enumeration, because every named kind returns from the
    // switch.
    return "?";
}

}  // namespace kelo::attendance
