/*
 * Turns command-line texts into values and downloaded records into output lines: terminal-number
 * lists, clock texts, file names with an "{id}" pattern, and record lines in hst, csv or json.
 * Record dates come either as yyyy/mm/dd or as mm/dd, and IsoTimestamp supplies a missing year
 * from the day of the download, for csv and json only. NewLinesOnly compares freshly formatted
 * lines with a file's existing text so that an append writes only what the file lacks. The helpers
 * share no state.
 */
#include "Formats.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "common/Conversions.h"

namespace kelo::cli {

namespace {

// Only one or two decimal digits are accepted, so "7" and "07" both give 7, while "", "123" and
// "a" give none; the caller refuses values above 31.
std::optional<int> SmallNumber(std::string_view text) {
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// RFC 4180: a field with a comma, a quote or a line break is quoted, and its
// quotes doubled.
std::string CsvField(std::string_view text) {
    // A field such as a"b comes out as "a""b", and a field with none of these characters is left
    // bare.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12 because it indexes the table directly; callers check it first.
int DaysIn(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Two digits, exactly.
std::optional<int> TwoDigits(std::string_view text) {
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return std::nullopt;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

// Each comma-separated part is a number or a range "a-b". The ids keep the order in which they
// first appear and drop repeats, so "3,1-3" gives 3, 1, 2. `why` may be null.
std::optional<std::vector<int>> ParseIdList(std::string_view text, std::string* why) {
    auto fail = [&](std::string reason) -> std::optional<std::vector<int>> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    std::vector<int> ids;
    if (text.empty()) return fail("no terminal number given");
    size_t start = 0;
    // The condition uses <= so that a trailing comma leaves an empty last part: "1," fails on ""
    // rather than passing.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string_view part = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        size_t dash = part.find('-');
        std::optional<int> from = SmallNumber(part.substr(0, dash));
        std::optional<int> to =
            dash == std::string_view::npos ? from : SmallNumber(part.substr(dash + 1));
        if (!from || !to) return fail("\"" + std::string(part) + "\" is not a number or a range");
        if (*from > 31 || *to > 31)
            return fail("\"" + std::string(part) + "\": terminal numbers are 0 to 31");
        if (*to < *from) return fail("\"" + std::string(part) + "\": the range runs backwards");
        for (int id = *from; id <= *to; ++id)
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return ids;
}

std::string TwoDigitId(int id) {
    std::string text = PlainDecimal(id);
    return text.size() < 2 ? "0" + text : text;
}

std::optional<Timestamp> IsoTimestamp(std::string_view date, std::string_view time,
                                      const CalendarDay& downloaded) {
    // The time must be exactly "hh:mm".
    auto hour = TwoDigits(time.substr(0, 2));
    auto minute = time.size() == 5 && time[2] == ':' ? TwoDigits(time.substr(3)) : std::nullopt;
    if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
    Timestamp t;
    int year = 0, month = 0, day = 0;
    // A ten-character date must also have its slash at index 4, on top of passing
    // ParseCalendarDate.
    if (date.size() == 10) {
        if (!ParseCalendarDate(date, year, month, day) || date[4] != '/') return std::nullopt;
    } else {
        // An mm/dd date is checked against the leap year 2000, so 02/29 passes here. Its year is
        // the download's year, or the year before when the day falls after the download day: 12/31
        // downloaded on 2024/01/10 becomes 2023-12-31.
        auto m = date.size() == 5 && date[2] == '/' ? TwoDigits(date.substr(0, 2)) : std::nullopt;
        auto d = m ? TwoDigits(date.substr(3)) : std::nullopt;
        if (!m || !d || *m < 1 || *m > 12 || *d < 1 || *d > DaysIn(2000, *m)) return std::nullopt;
        month = *m;
        day = *d;
        year = downloaded.year;
        if (month > downloaded.month || (month == downloaded.month && day > downloaded.day)) --year;
        while (month == 2 && day == 29 && !IsLeap(year)) --year;
        t.yearInferred = true;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d", year, month, day, *hour, *minute);
    t.iso = buf;
    return t;
}

// Only csv has a header line. Hst and json files start directly with records.
std::string FormatHeader(RecordFormat format) {
    return format == RecordFormat::Csv ? "terminal,card,key,date,time,timestamp,year_inferred\r\n"
                                       : "";
}

// Hst gives a padded terminal number and space-separated fields ending in CRLF. Csv leaves the
// timestamp empty and the flag 0 when the date or time won't parse, and json turns Latin-1 text
// into UTF-8 and ends each object with LF.
std::string FormatRecord(RecordFormat format, const Record& r, const CalendarDay& downloaded) {
    switch (format) {
        case RecordFormat::Hst:
            return TwoDigitId(r.terminal) + " " + r.card + " " + PlainDecimal(r.key) + " " +
                   r.date + " " + r.time + "\r\n";
        case RecordFormat::Csv: {
            auto stamp = IsoTimestamp(r.date, r.time, downloaded);
            return PlainDecimal(r.terminal) + "," + CsvField(r.card) + "," + PlainDecimal(r.key) +
                   "," + CsvField(r.date) + "," + CsvField(r.time) + "," +
                   (stamp ? stamp->iso : "") + "," + (stamp && stamp->yearInferred ? "1" : "0") +
                   "\r\n";
        }
        case RecordFormat::Json: {
            auto stamp = IsoTimestamp(r.date, r.time, downloaded);
            nlohmann::ordered_json j;
            j["terminal"] = r.terminal;
            j["card"] = Latin1ToUtf8(r.card);
            j["key"] = r.key;
            j["date"] = Latin1ToUtf8(r.date);
            j["time"] = Latin1ToUtf8(r.time);
            j["timestamp"] = stamp ? nlohmann::ordered_json(stamp->iso) : nullptr;
            j["yearInferred"] = stamp && stamp->yearInferred;
            return j.dump() + "\n";
        }
    }
    return "";
}

// Existing lines are counted as a multiset, ignoring CR and LF. Each formatted line that matches
// uses up one count, so a file holding A once, given A, A, B, keeps A and B.
std::vector<std::string> NewLinesOnly(std::string_view existing,
                                      const std::vector<std::string>& formatted) {
    std::map<std::string, int, std::less<>> held;
    size_t start = 0;
    while (start < existing.size()) {
        size_t end = existing.find('\n', start);
        if (end == std::string_view::npos) end = existing.size();
        ++held[std::string(WithoutLineEnd(existing.substr(start, end - start)))];
        start = end + 1;
    }
    std::vector<std::string> fresh;
    for (const std::string& line : formatted) {
        auto it = held.find(WithoutLineEnd(line));
        if (it != held.end() && it->second > 0) {
            --it->second;
            continue;
        }
        fresh.push_back(line);
    }
    return fresh;
}

// The text must be "yyyy/mm/dd hh:mm:ss", 19 characters long. A non-digit pair turns into 99, so
// the range check below refuses it.
bool IsClockText(std::string_view text) {
    if (text.size() != 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':') return false;
    int year, month, day;
    if (!ParseCalendarDate(text.substr(0, 10), year, month, day) || text[4] != '/') return false;
    // The terminal keeps two year digits and tells only the 1900s from the 2000s.
    if (year < 1900 || year > 2099) return false;
    auto two = [&](size_t at) -> int {
        char a = text[at], b = text[at + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return 99;
        return (a - '0') * 10 + (b - '0');
    };
    return two(11) <= 23 && two(14) <= 59 && two(17) <= 59;
}

// Every "{id}" is replaced, and the search resumes after the inserted text: "t{id}.hst" with id 3
// gives "t03.hst".
std::string ExpandIdPattern(std::string_view path, int id) {
    std::string out(path);
    const std::string id2 = TwoDigitId(id);
    for (size_t at = out.find("{id}"); at != std::string::npos; at = out.find("{id}", at)) {
        out.replace(at, 4, id2);
        at += id2.size();
    }
    return out;
}

}  // namespace kelo::cli
