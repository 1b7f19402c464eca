/*
 * Formats the hours report as an aligned table, as CSV, or as one JSON object per line, all
 * through StreamedOutput. Days arrive through Day and are held in a map ordered by date, then
 * known people before unknown cards, then employee number or card. WriteBefore writes and drops
 * every held day before a given date. Finish writes the rest and then the period totals, which get
 * a header of their own in the table. The constructor writes the first header, so it must run
 * before any row.
 */
#include "readers/HoursReport.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "shared/Formats.h"

namespace kelo::cli {

namespace {

// Table columns: wide enough for the usual, wider cells push the rest on.
constexpr int kEmployeeWidth = 10, kNameWidth = 22, kTimeWidth = 11, kMinutesWidth = 7;

// Every cell ends in at least one space; a longer cell pushes the following columns right.
// Padded("Date", 10) is "Date" plus 7 spaces, 11 characters in all.
std::string Padded(const std::string& text, int width) {
    return text.size() >= static_cast<size_t>(width)
               ? text + " "
               : text + std::string(static_cast<size_t>(width) - text.size() + 1, ' ');
}

// employee,name,`middle`,`exceptions`,`card`,department
void AppendCsvRow(std::string& out, const attendance::Person& p, const std::string& middle,
                  const std::string& exceptions, const std::string& card) {
    AppendCsvCell(out, p.employee);
    out += ',';
    AppendCsvCell(out, NameOf(p));
    out += ',' + middle + ',';
    AppendCsvCell(out, exceptions);
    out += ',';
    AppendCsvCell(out, card);
    out += ',';
    AppendCsvCell(out, p.department);
    out += "\r\n";
}

// Totals reuse this shape; WriteTotals then clears the card for known people.
nlohmann::ordered_json PersonJson(const char* kind, const attendance::Person& p) {
    nlohmann::ordered_json j;
    j["kind"] = kind;
    j["employee"] = p.employee;
    j["name"] = NameOf(p);
    j["department"] = p.department;
    j["card"] = p.card;
    return j;
}

nlohmann::ordered_json TimeJson(const std::string& at) {
    // An empty time becomes JSON null rather than an empty string.
    return at.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(at);
}

}  // namespace

// Whole hours, then minutes as two digits: 125 minutes gives "2:05".
std::string HoursMinutes(int64_t minutes) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return text;
}

std::string TableTime(const std::string& at, const std::string& date) {
    // Anything too short to hold a date and a time shows as "-". A time on the row's own date
    // shows hours and minutes only. One on another day, such as a night shift's last out, has its
    // month and day put in front.
    if (at.size() < 16) return "-";
    if (at.compare(0, 10, date) == 0) return at.substr(11, 5);
    return at.substr(5, 5) + " " + at.substr(11, 5);
}

std::string NameOf(const attendance::Person& p) {
    return p.Known() ? p.name : kUnknownName;
}

// CSV rows carry the full timestamps and the table the short ones. A terminal is added in
// parentheses when one is known.
std::string ExceptionsText(const attendance::DayHours& day, bool withDate) {
    std::string text;
    for (const attendance::DayException& e : day.exceptions) {
        if (!text.empty()) text += "; ";
        text += std::string(attendance::ExceptionName(e.kind)) + " " +
                (withDate ? e.at : TableTime(e.at, day.date)) +
                (e.terminal.empty() ? "" : " (" + e.terminal + ")");
    }
    return text;
}

HoursReport::HoursReport(HoursFormat format, StreamedOutput& out, PeopleFilter filter)
    : format_(format), out_(out), filter_(std::move(filter)) {
    // The CSV header ends in CRLF like every CSV row here, and the JSON output has no header.
    if (format_ == HoursFormat::Csv) out_.Add(std::string(kHoursCsvHeader) + "\r\n");
    if (format_ == HoursFormat::Table)
        out_.Add(Padded("Employee", kEmployeeWidth) + Padded("Name", kNameWidth) +
                 Padded("Date", 10) + Padded("First in", kTimeWidth) +
                 Padded("Last out", kTimeWidth) + Padded("Worked", kMinutesWidth) +
                 Padded("Break", kMinutesWidth) + "Exceptions\n");
}

void HoursReport::Day(const attendance::DayHours& day) {
    if (!filter_.Takes(day.person)) return;
    const bool unknown = !day.person.Known();
    // Tuple order gives date first, then known before unknown because false sorts before true,
    // then the employee number or the card.
    held_.emplace(
        std::make_tuple(day.date, unknown, unknown ? day.person.card : day.person.employee), day);
}

void HoursReport::WriteBefore(const std::string& date) {
    // (date, false, "") is the smallest key possible for that date, so lower_bound finds its first
    // day, and everything before it is dated earlier.
    auto end = held_.lower_bound(std::make_tuple(date, false, std::string()));
    for (auto it = held_.begin(); it != end; ++it) Write(it->second);
    // Written days are erased so that Finish does not write them a second time.
    held_.erase(held_.begin(), end);
}

void HoursReport::Write(const attendance::DayHours& d) {
    const attendance::Person& p = d.person;
    std::string& out = out_.Buffer();
    switch (format_) {
        case HoursFormat::Csv:
            AppendCsvRow(out, p,
                         d.date + ',' + d.firstIn + ',' + d.lastOut + ',' +
                             std::to_string(d.workedMinutes) + ',' + std::to_string(d.breakMinutes),
                         ExceptionsText(d, true), p.card);
            break;
        case HoursFormat::Json: {
            nlohmann::ordered_json j = PersonJson("day", p);
            j["date"] = d.date;
            j["first_in"] = TimeJson(d.firstIn);
            j["last_out"] = TimeJson(d.lastOut);
            j["worked_minutes"] = d.workedMinutes;
            j["break_minutes"] = d.breakMinutes;
            j["exceptions"] = nlohmann::ordered_json::array();
            for (const attendance::DayException& e : d.exceptions)
                j["exceptions"].push_back({{"kind", attendance::ExceptionName(e.kind)},
                                           {"at", e.at},
                                           {"terminal", e.terminal},
                                           {"id", e.clocking}});
            // error_handler_t::replace puts the replacement character in place of invalid UTF-8
            // instead of letting dump throw.
            out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
            break;
        }
        case HoursFormat::Table:
            out += Padded(p.Known() ? p.employee : "card " + p.card, kEmployeeWidth) +
                   Padded(NameOf(p), kNameWidth) + Padded(d.date, 10) +
                   Padded(TableTime(d.firstIn, d.date), kTimeWidth) +
                   Padded(TableTime(d.lastOut, d.date), kTimeWidth) +
                   Padded(HoursMinutes(d.workedMinutes), kMinutesWidth) +
                   Padded(HoursMinutes(d.breakMinutes), kMinutesWidth) + ExceptionsText(d, false);
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out += '\n';
            break;
    }
    out_.RowDone();
}

void HoursReport::WriteTotals(const attendance::PeriodTotals& t) {
    const attendance::Person& p = t.person;
    std::string& out = out_.Buffer();
    switch (format_) {
        case HoursFormat::Csv:
            // A row of its own kind: "total" where a day's date is, the
            // number of exceptions where a day's are.
            AppendCsvRow(
                out, p,
                "total,,," + std::to_string(t.workedMinutes) + ',' + std::to_string(t.breakMinutes),
                std::to_string(t.exceptions), p.Known() ? "" : p.card);
            break;
        case HoursFormat::Json: {
            nlohmann::ordered_json j = PersonJson("total", p);
            // A known person's total has "card": null, while an unknown card keeps its number.
            if (p.Known()) j["card"] = nullptr;
            j["days"] = t.days;
            j["worked_minutes"] = t.workedMinutes;
            j["break_minutes"] = t.breakMinutes;
            j["exceptions"] = t.exceptions;
            out += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
            break;
        }
        case HoursFormat::Table:
            out += Padded(p.Known() ? p.employee : "card " + p.card, kEmployeeWidth) +
                   Padded(NameOf(p), kNameWidth) + Padded(std::to_string(t.days), 10) +
                   Padded(HoursMinutes(t.workedMinutes), kMinutesWidth) +
                   Padded(HoursMinutes(t.breakMinutes), kMinutesWidth) +
                   std::to_string(t.exceptions);
            out += '\n';
            break;
    }
    out_.RowDone();
}

void HoursReport::Finish(const std::vector<attendance::PeriodTotals>& totals) {
    // Whatever is still held comes out in key order before the totals.
    for (const auto& [key, day] : held_) Write(day);
    held_.clear();
    if (format_ == HoursFormat::Table)
        out_.Add("\nTotals\n" + Padded("Employee", kEmployeeWidth) + Padded("Name", kNameWidth) +
                 Padded("Days", 10) + Padded("Worked", kMinutesWidth) +
                 Padded("Break", kMinutesWidth) + "Exceptions\n");
    // Totals pass the same filter as the days, so a filtered report totals only the people it
    // showed.
    for (const attendance::PeriodTotals& t : totals)
        if (filter_.Takes(t.person)) WriteTotals(t);
}

}  // namespace kelo::cli
