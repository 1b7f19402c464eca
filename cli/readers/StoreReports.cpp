#include "readers/StoreReports.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "common/Conversions.h"
#include "shared/Formats.h"
#include "store/LocalTime.h"

namespace kelo::cli {

namespace {

std::string HoursMinutes(int minutes) {
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", minutes / 60, minutes % 60);
    return text;
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

// JSON holds Unicode text. The store holds UTF-8 (the terminal's Latin-1
// bytes converted); a byte that is not part of valid UTF-8, which only
// other software can have put there, is read as Latin-1 like the terminal's
// own bytes, so that every byte comes out as a character of its value.
std::string JsonText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const size_t valid = Utf8SequenceLength(text);
        out += valid ? std::string(text.substr(0, valid)) : Latin1ToUtf8(text.substr(0, 1));
        text.remove_prefix(valid ? valid : 1);
    }
    return out;
}

// A cell that a spreadsheet would run as a formula (it begins with =, +, -,
// @, a tab or a carriage return) gets a leading apostrophe, the usual mark
// of a text cell; then it is quoted as RFC 4180 wants.
std::string CsvCell(std::string_view text) {
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        return CsvField("'" + std::string(text));
    return CsvField(text);
}

}  // namespace

std::string FormatExport(ExportFormat format, const std::vector<store::StoredClocking>& all) {
    std::string out;
    if (format == ExportFormat::Csv)
        out =
            "timestamp,terminal,number,card,key,terminal_date,terminal_time,year_inferred,"
            "possible_repeat,time_zone\r\n";
    for (const store::StoredClocking& c : all) {
        const auto& r = c.row.record;
        if (format == ExportFormat::Csv) {
            out += CsvCell(c.row.timestamp) + "," + CsvCell(c.terminal) + "," +
                   std::to_string(c.terminalNumber) + "," + CsvCell(r.card) + "," +
                   std::to_string(r.key) + "," + CsvCell(r.date) + "," + CsvCell(r.time) + "," +
                   (c.row.yearInferred ? "1" : "0") + "," + (c.row.possibleRepeat ? "1" : "0") +
                   "," + CsvCell(c.timeZone) + "\r\n";
            continue;
        }
        nlohmann::ordered_json j;
        j["timestamp"] = c.row.timestamp.empty()
                             ? nlohmann::ordered_json()
                             : nlohmann::ordered_json(JsonText(c.row.timestamp));
        j["terminal"] = JsonText(c.terminal);
        j["number"] = c.terminalNumber;
        j["card"] = JsonText(r.card);
        j["key"] = r.key;
        j["terminal_date"] = JsonText(r.date);
        j["terminal_time"] = JsonText(r.time);
        j["year_inferred"] = c.row.yearInferred;
        j["possible_repeat"] = c.row.possibleRepeat;
        j["time_zone"] = JsonText(c.timeZone);
        out += j.dump() + "\n";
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
