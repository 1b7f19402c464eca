#pragma once
// The hours page: `kelo report hours` in the browser. A period (the current
// month unless asked otherwise), one employee or one department; per person
// a table of the working days (first in, last out, worked, break,
// exceptions) and the period's totals, and a link to the same report as
// the command's CSV (/hours.csv, the same query).

#include "web/WebApp.h"

namespace kelo::web {

void AddHoursPage(WebApp& app);

}  // namespace kelo::web
