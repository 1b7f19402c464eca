#pragma once
// How a site counts working time, from the collector's configuration file:
//
//   [keys]                 # what each function key means
//   1 = "in"
//   2 = "out"
//   3 = "break-out"
//   4 = "break-in"         # keys not named: "ignore"
//   # or, for a site whose people press no key (in, out, in, out):
//   # mode = "alternate"
//   [hours]
//   double_tap_minutes = 2     # a repeat within this counts once (0: none)
//   rounding = "none"          # up, down, nearest, favour (the employee's)
//   rounding_minutes = 15      # the step; divides an hour
//   longest_shift_hours = 16   # a working day takes clockings this long
//
// A value it does not know is refused with the file's line.

#include "attendance/HoursOptions.h"
#include "attendance/KeyMeanings.h"

namespace kelo::cli {

struct AttendanceSettings {
    bool keysGiven = false;  // a [keys] table was there
    attendance::KeyMeanings keys;
    attendance::HoursOptions hours;
};

}  // namespace kelo::cli
