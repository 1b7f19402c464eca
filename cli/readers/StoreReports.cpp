/*
 * Turns what the store returns into printable text. ExportRows fills one ClockingFields per
 * clocking and appends either a CSV line or a JSON line to a caller's string; FormatExport runs it
 * over a whole vector at once. StatusTable and PushStatusTable build rows of cells, with a header
 * row first, and hand them to AlignedTable, which pads each column to its widest cell.
 */
#include "readers/StoreReports.h"

#include <algorithm>

#include "collector/StoredPeople.h"
#include "readers/HoursReport.h"

namespace kelo::cli {

std::string ExportRows::Header() const {
    // Returning "" lets callers add the header for either format without a check.
    return format_ == ExportFormat::Csv ? ClockingCsvHeader(ClockingSource::Store) : "";
}

void ExportRows::Append(const store::StoredClocking& c, const attendance::CardHolder* holder,
                        std::string& out) {
    const auto& r = c.row.record;
    // Each field set here is overwritten on every row, so no value carries over from the row
    // before.
    fields_.timestamp = c.row.timestamp;
    fields_.terminal = c.terminal;
    fields_.number = c.terminalNumber;
    fields_.card = r.card;
    fields_.key = r.key;
    fields_.date = r.date;
    fields_.time = r.time;
    fields_.yearInferred = c.row.yearInferred;
    fields_.possibleRepeat = c.row.possibleRepeat;
    fields_.timeZone = c.timeZone;
    // With no holder the employee is empty and the name is "unknown", the same as the hours
    // report.
    fields_.employee = holder ? holder->employee : "";
    fields_.name = holder ? holder->name : kUnknownName;
    fields_.id = c.id;
    if (format_ == ExportFormat::Csv)
        AppendClockingCsvLine(ClockingSource::Store, fields_, out);
    else
        out += ClockingJsonLine(ClockingSource::Store, fields_);
}

std::string FormatExport(ExportFormat format, const std::vector<store::StoredClocking>& all,
                         const attendance::CardHolders& holders) {
    ExportRows rows(format);
    std::string out = rows.Header();
    // Each clocking looks up its own holder, since a card can change hands across days.
    for (const store::StoredClocking& c : all) rows.Append(c, collector::HolderOf(holders, c), out);
    return out;
}

std::string StatusTable(const std::vector<store::TerminalStatus>& terminals) {
    std::vector<std::vector<std::string>> cells{
        {"Terminal", "Line", "Number", "Last download", "Clockings", "Last drift", "Last failure"}};
    for (const store::TerminalStatus& t : terminals) {
        std::string drift;
        // Only non-negative drift gets a sign added; to_string already writes "-". For example, -3
        // gives "-3 s" and 0 gives "+0 s"; no drift leaves the cell empty.
        if (t.lastDrift)
            drift = (*t.lastDrift >= 0 ? "+" : "") + std::to_string(*t.lastDrift) + " s";
        cells.push_back({t.key.name, t.key.line, std::to_string(t.key.number),
                         t.lastDownload.empty() ? "never" : t.lastDownload,
                         std::to_string(t.clockings), drift,
                         t.lastFailure.empty() ? "" : t.lastFailureAt + " " + t.lastFailure});
    }
    return AlignedTable(cells);
}

std::string PushStatusTable(const std::vector<store::PushStatus>& destinations) {
    std::vector<std::vector<std::string>> cells{{"Destination", "Pending", "Oldest pending",
                                                 "Waiting for review", "Parked", "Last success",
                                                 "Last error"}};
    for (const store::PushStatus& d : destinations)
        cells.push_back({d.destination, std::to_string(d.pending), d.oldestPending,
                         std::to_string(d.waitingForReview), std::to_string(d.parked),
                         d.lastSuccess.empty() ? "never" : d.lastSuccess,
                         d.lastError.empty() ? "" : d.lastErrorAt + " " + d.lastError});
    return AlignedTable(cells);
}

std::string AlignedTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            // Rows may differ in length, so the widths vector grows with the longest row seen.
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // The last cell is not padded; the others are padded to their column's width plus two.
            // For example, width 8 and cell "abc" get 7 blanks.
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace kelo::cli
