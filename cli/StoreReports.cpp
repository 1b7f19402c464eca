/*
 * Turns stored clockings into the text the store readers print: an export as CSV or as one JSON
 * object per line, a summary per date and card, and the terminals' status table. DailyRows does
 * the grouping, and DailyCsv and DailyTable render the rows it returns. DailyTable and StatusTable
 * hand their cells to AlignedTable, which pads the columns. Nothing is kept between calls.
 */
#include "StoreReports.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "Formats.h"

namespace kelo::cli {

namespace {

// Hours are not padded and are not wrapped at a day: 75 gives "1:15", 485 gives "8:05", 1500 gives
// "25:00".
std::string HoursMinutes(int minutes) {
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", minutes / 60, minutes % 60);
    return text;
}

// Takes the hour from characters 11–12 and the minute from 14–15 (the "HH:MM" after a
// ten-character date), so "…T14:05" gives 845. std::stoi throws on text that is not digits;
// DailyRows checks the length first.
int MinuteOfDay(const std::string& timestamp) {
    return std::stoi(timestamp.substr(11, 2)) * 60 + std::stoi(timestamp.substr(14, 2));
}

}  // namespace

// Only the CSV gets a header, and its lines end in CRLF; JSON lines end in "\n". The CSV writes
// the timestamp as it is, without CsvField, but passes the text fields through it.
std::string FormatExport(ExportFormat format, const std::vector<store::StoredClocking>& all) {
    std::string out;
    if (format == ExportFormat::Csv)
        out =
            "timestamp,terminal,number,card,key,terminal_date,terminal_time,year_inferred,"
            "possible_repeat,time_zone\r\n";
    for (const store::StoredClocking& c : all) {
        const auto& r = c.row.record;
        if (format == ExportFormat::Csv) {
            out += c.row.timestamp + "," + CsvField(c.terminal) + "," +
                   std::to_string(c.terminalNumber) + "," + CsvField(r.card) + "," +
                   std::to_string(r.key) + "," + CsvField(r.date) + "," + CsvField(r.time) + "," +
                   (c.row.yearInferred ? "1" : "0") + "," + (c.row.possibleRepeat ? "1" : "0") +
                   "," + CsvField(c.timeZone) + "\r\n";
            continue;
        }
        // ordered_json keeps insertion order, so each object's keys follow the CSV header's column
        // order.
        nlohmann::ordered_json j;
        // An empty timestamp becomes JSON null, where the CSV leaves an empty field.
        j["timestamp"] = c.row.timestamp.empty() ? nlohmann::ordered_json()
                                                 : nlohmann::ordered_json(c.row.timestamp);
        j["terminal"] = c.terminal;
        j["number"] = c.terminalNumber;
        j["card"] = r.card;
        j["key"] = r.key;
        j["terminal_date"] = r.date;
        j["terminal_time"] = r.time;
        j["year_inferred"] = c.row.yearInferred;
        j["possible_repeat"] = c.row.possibleRepeat;
        j["time_zone"] = c.timeZone;
        out += j.dump() + "\n";
    }
    return out;
}

// Groups by (date, card), with the date taken as the first ten characters of the timestamp.
// Because std::map sorts its keys, the rows come out by date, then card. Possible repeats only
// raise toReview; they never move first, last or the span.
std::vector<DailyRow> DailyRows(const std::vector<store::StoredClocking>& all) {
    std::map<std::pair<std::string, std::string>, DailyRow> days;
    std::map<std::pair<std::string, std::string>, std::pair<int, int>> minutes;
    for (const store::StoredClocking& c : all) {
        // Short or empty timestamps are dropped, not counted, because MinuteOfDay reads up to
        // index 15.
        if (c.row.timestamp.size() < 16) continue;
        const std::string date = c.row.timestamp.substr(0, 10);
        const auto key = std::make_pair(date, c.row.record.card);
        // The row is made before the repeat check, so a day that has only repeats still gets a
        // row, with first, last and span left at DailyRow's defaults.
        DailyRow& row = days[key];
        row.date = date;
        row.card = c.row.record.card;
        if (c.row.possibleRepeat) {
            ++row.toReview;
            continue;
        }
        const int minute = MinuteOfDay(c.row.timestamp);
        // The first clocking of a group seeds both ends with its own minute, and later ones widen
        // them: 485 and then 1050 leave a span of 565.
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
            // Pads "8:05" to "08:05" so that first and last are always hh:mm. The span is not
            // padded.
            if (row.first.size() == 4) row.first = "0" + row.first;
            if (row.last.size() == 4) row.last = "0" + row.last;
        }
        rows.push_back(row);
    }
    return rows;
}

// The span is written in whole minutes, not h:mm. Only the card goes through CsvField.
std::string DailyCsv(const std::vector<DailyRow>& rows) {
    std::string out = "date,card,first,last,clockings,span_minutes,to_review\r\n";
    for (const DailyRow& r : rows)
        out += r.date + "," + CsvField(r.card) + "," + r.first + "," + r.last + "," +
               std::to_string(r.clockings) + "," + std::to_string(r.spanMinutes) + "," +
               std::to_string(r.toReview) + "\r\n";
    return out;
}

// The span is shown as h:mm (565 gives "9:25"), and a toReview of zero leaves the cell blank.
std::string DailyTable(const std::vector<DailyRow>& rows) {
    std::vector<std::vector<std::string>> cells{
        {"Date", "Card", "First", "Last", "Clockings", "Span", "To review"}};
    for (const DailyRow& r : rows)
        cells.push_back({r.date, r.card, r.first, r.last, std::to_string(r.clockings),
                         HoursMinutes(r.spanMinutes),
                         r.toReview ? std::to_string(r.toReview) : ""});
    return AlignedTable(cells);
}

// Drift gets a sign even at zero: 0 gives "+0 s" and -3 gives "-3 s". A missing drift leaves the
// cell blank, a missing download shows "never", and a failure is prefixed with its time.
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

// Each column is as wide as its widest cell in any row, header included. Rows may differ in
// length, so widths grows as needed. Every cell but the last is followed by enough spaces to reach
// its width plus two: "ab" in a column of width 4 gets 4 spaces. Trailing spaces are trimmed, so
// blank last cells leave nothing at the end of the line.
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
