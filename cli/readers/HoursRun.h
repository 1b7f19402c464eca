#pragma once
// The hours of a period worked out from a store, as `kelo report hours` and
// the web console's hours page both need them: the store's clockings of the
// period (and the days around it a working day may reach into) through the
// computation, each closed day and the totals handed to a sink, in one
// pass over the store that keeps no year of clockings in memory.

#include "attendance/HoursOptions.h"
#include "attendance/KeyMeanings.h"
#include "collect/AttendanceSettings.h"
#include "readers/HoursReport.h"
#include "shared/StreamedOutput.h"
#include "store/StoreBackend.h"

namespace kelo::cli {

// The configuration's key meanings; without [keys] (settings.keysGiven
// false) the clockings of a working day are taken in turn as in and out.
attendance::KeyMeanings ReportKeys(const AttendanceSettings& settings);

// The days of options.from .. options.to ("" : no limit on that side) for
// the store's clockings and card holders. Raises StoreError, and
// std::invalid_argument for an option out of its range.
void ComputeHours(store::StoreBackend& store, const attendance::KeyMeanings& keys,
                  const attendance::HoursOptions& options, HoursSink& sink);

// The report in `format` for `filter`, written to `out` (not finished).
void WriteHoursReport(store::StoreBackend& store, const attendance::KeyMeanings& keys,
                      const attendance::HoursOptions& options, HoursFormat format,
                      const PeopleFilter& filter, StreamedOutput& out);

}  // namespace kelo::cli
