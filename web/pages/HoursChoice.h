#pragma once
// What the hours page is asked for: a period of days, and one employee or
// one department (or everyone), from the query of its URL, as the form and
// its CSV link write it: ?from=yyyy-mm-dd&to=yyyy-mm-dd&employee=&department=
// Without a period, the month of today. A period is at most a year and a
// day (366 days, a leap year whole): a page is worked out while its visitor
// waits, and a longer period is the command's job (kelo report hours).

#include <httplib.h>

#include <optional>
#include <string>

#include "readers/HoursReport.h"

namespace kelo::web {

constexpr int kLongestHoursPeriod = 366;

struct HoursChoice {
    std::string from, to;  // "yyyy-mm-dd", both included
    cli::PeopleFilter filter;
};

struct HoursChoiceOrError {
    std::optional<HoursChoice> choice;
    std::string error;  // why the query was refused, when no choice
};

// `today` is "yyyy-mm-dd...".
HoursChoiceOrError ParseHoursChoice(const httplib::Request& request, const std::string& today);

// The query that asks for `choice` again ("from=...&to=..."), URL-encoded.
std::string HoursQuery(const HoursChoice& choice);

}  // namespace kelo::web
