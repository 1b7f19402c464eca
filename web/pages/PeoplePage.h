#pragma once
// The people page: the store's list of who holds which card; clerks import
// payroll's CSV (the format `kelo people import` takes) in two steps: the
// upload shows what would change (added, changed from old to new, removed),
// and only "apply" on that preview changes the store, refused when the
// store's list changed since the preview.

#include "web/Clock.h"
#include "web/WebApp.h"

namespace kelo::web {

// Payroll's lists run to thousands of rows: 4 MiB is far beyond one.
constexpr size_t kLargestPeopleUpload = 4 * 1024 * 1024;

// `clock` counts the minutes a preview waits for its apply.
void AddPeoplePage(WebApp& app, Clock clock = SteadyClock());

}  // namespace kelo::web
