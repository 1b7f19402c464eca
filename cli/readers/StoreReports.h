#pragma once
// What `kelo export` and `kelo status` print, made from what the store
// returns. Timestamps are the terminals' wall-clock time, ISO 8601 without
// an offset; the zone's name is a column of its own.

#include <string>
#include <vector>

#include "attendance/CardHolders.h"
#include "shared/ClockingSchema.h"
#include "store/StoreBackend.h"

namespace kelo::cli {

enum class ExportFormat { Csv, Json };

// The export's rows: the clocking schema (ClockingSchema.h) as the store
// gives it, CSV with a header line or JSON Lines. Each clocking carries the
// employee number and name of its card's holder on its day: none and
// "unknown" for a card nobody held. One row at a time, so that a year's
// export is never held whole.
class ExportRows {
  public:
    explicit ExportRows(ExportFormat format) : format_(format) {}
    // The header line; "" for JSON.
    std::string Header() const;
    // One clocking onto the end of `out`. `holder`: nullptr for nobody.
    void Append(const store::StoredClocking& clocking, const attendance::CardHolder* holder,
                std::string& out);

  private:
    ExportFormat format_;
    ClockingFields fields_;  // kept from row to row: its texts' room is reused
};

// The whole export at once.
std::string FormatExport(ExportFormat format, const std::vector<store::StoredClocking>& clockings,
                         const attendance::CardHolders& holders = {});

std::string StatusTable(const std::vector<store::TerminalStatus>& terminals);
// Per destination: pending and the oldest of them, parked, the last success
// and the last error.
std::string PushStatusTable(const std::vector<store::PushStatus>& destinations);

// Columns padded to their widest cell, two blanks apart.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows);

}  // namespace kelo::cli
