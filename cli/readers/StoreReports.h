#pragma once
// What `kelo export`, `kelo report daily` and `kelo status` print, made from
// what the store returns. Timestamps are the terminals' wall-clock time,
// ISO 8601 without an offset; the zone's name is a column of its own.

#include <string>
#include <vector>

#include "store/StoreBackend.h"

namespace kelo::cli {

enum class ExportFormat { Csv, Json };

// CSV with a header line, or JSON: one object per line. A CSV cell that a
// spreadsheet would take for a formula gets a leading apostrophe; JSON keeps
// every byte (one that is not UTF-8 is the character of its value).
std::string FormatExport(ExportFormat format, const std::vector<store::StoredClocking>& clockings);

// One card on one day. Possible repeats are not counted in it: they are
// shown apart, for review.
struct DailyRow {
    std::string date;  // yyyy-mm-dd
    std::string card;
    std::string first;  // hh:mm
    std::string last;
    int clockings = 0;
    int spanMinutes = 0;
    int toReview = 0;
};

// By date, then card. Clockings without a readable timestamp are left out.
std::vector<DailyRow> DailyRows(const std::vector<store::StoredClocking>& clockings);
std::string DailyCsv(const std::vector<DailyRow>& rows);
std::string DailyTable(const std::vector<DailyRow>& rows);

std::string StatusTable(const std::vector<store::TerminalStatus>& terminals);

// Columns padded to their widest cell, two blanks apart.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows);

}  // namespace kelo::cli
