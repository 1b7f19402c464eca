#include "readers/StoreReports.h"

#include <algorithm>
#include <map>

#include "common/Conversions.h"
#include "shared/ClockingSchema.h"
#include "shared/Formats.h"
#include "store/LocalTime.h"

namespace kelo::cli {

namespace {

std::string HoursMinutes(int minutes) {
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", minutes / 60, minutes % 60);
    return text;
}

}  // namespace

std::string FormatExport(ExportFormat format, const std::vector<store::StoredClocking>& all) {
    const ClockingSource source = ClockingSource::Store;
    std::string out = format == ExportFormat::Csv ? ClockingCsvHeader(source) : "";
    for (const store::StoredClocking& c : all) {
        const auto& r = c.row.record;
        const ClockingFields fields{
            c.row.timestamp, c.terminal,         c.terminalNumber,     r.card,    r.key, r.date,
            r.time,          c.row.yearInferred, c.row.possibleRepeat, c.timeZone};
        out += format == ExportFormat::Csv ? ClockingCsvLine(source, fields)
                                           : ClockingJsonLine(source, fields);
    }
    return out;
}

std::vector<DailyRow> DailyRows(const std::vector<store::StoredClocking>& all) {
    std::map<std::pair<std::string, std::string>, DailyRow> days;
    std::map<std::pair<std::string, std::string>, std::pair<int, int>> minutes;
    for (const store::StoredClocking& c : all) {
        // A timestamp that is not one (the terminal's date was unreadable, or
        // other software wrote the row) has no day to count in.
        const std::optional<int64_t> stamp = store::ParseCivilText(c.row.timestamp);
        if (!stamp) continue;
        const std::string date = store::CivilText(*stamp).substr(0, 10);
        const auto key = std::make_pair(date, c.row.record.card);
        DailyRow& row = days[key];
        row.date = date;
        row.card = c.row.record.card;
        if (c.row.possibleRepeat) {
            ++row.toReview;
            continue;
        }
        const int64_t midnight = store::CivilSeconds(store::CivilDay(*stamp), 0, 0, 0);
        const int minute = static_cast<int>((*stamp - midnight) / 60);
        auto [span, inserted] = minutes.try_emplace(key, minute, minute);
        span->second.first = std::min(span->second.first, minute);
        span->second.second = std::max(span->second.second, minute);
        ++row.clockings;
    }
    std::vector<DailyRow> rows;
    for (auto& [key, row] : days) {
        if (auto m = minutes.find(key); m != minutes.end()) {
            row.first = HoursMinutes(m->second.first);
            row.last = HoursMinutes(m->second.second);
            row.spanMinutes = m->second.second - m->second.first;
            if (row.first.size() == 4) row.first = "0" + row.first;
            if (row.last.size() == 4) row.last = "0" + row.last;
        }
        rows.push_back(row);
    }
    return rows;
}

std::string DailyCsv(const std::vector<DailyRow>& rows) {
    std::string out = "date,card,first,last,clockings,span_minutes,to_review\r\n";
    for (const DailyRow& r : rows)
        out += r.date + "," + CsvCell(r.card) + "," + r.first + "," + r.last + "," +
               std::to_string(r.clockings) + "," + std::to_string(r.spanMinutes) + "," +
               std::to_string(r.toReview) + "\r\n";
    return out;
}

std::string DailyTable(const std::vector<DailyRow>& rows) {
    std::vector<std::vector<std::string>> cells{
        {"Date", "Card", "First", "Last", "Clockings", "Span", "To review"}};
    for (const DailyRow& r : rows)
        cells.push_back({r.date, r.card, r.first, r.last, std::to_string(r.clockings),
                         HoursMinutes(r.spanMinutes),
                         r.toReview ? std::to_string(r.toReview) : ""});
    return AlignedTable(cells);
}

std::string StatusTable(const std::vector<store::TerminalStatus>& terminals) {
    std::vector<std::vector<std::string>> cells{
        {"Terminal", "Line", "Number", "Last download", "Clockings", "Last drift", "Last failure"}};
    for (const store::TerminalStatus& t : terminals) {
        std::string drift;
        if (t.lastDrift)
            drift = (*t.lastDrift >= 0 ? "+" : "") + std::to_string(*t.lastDrift) + " s";
        cells.push_back({t.key.name, t.key.line, std::to_string(t.key.number),
                         t.lastDownload.empty() ? "never" : t.lastDownload,
                         std::to_string(t.clockings), drift,
                         t.lastFailure.empty() ? "" : t.lastFailureAt + " " + t.lastFailure});
    }
    return AlignedTable(cells);
}

std::string AlignedTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace kelo::cli
