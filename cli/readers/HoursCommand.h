#pragma once
// `kelo report hours`: working time per person and working day from the
// store's clockings, the store's list of card holders and the
// configuration's [keys] and [hours] (HoursReport.h). `kelo report daily`
// is the same report under its old name.

#include "shared/CommandLine.h"

namespace kelo::cli {

// Adds `hours` to the `report` command.
void AddHoursReport(CommandLine& commandLine, CLI::App& report);

}  // namespace kelo::cli
