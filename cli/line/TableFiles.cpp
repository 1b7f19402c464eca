/*
 * Turns table file text into checked entries for the alarm, department and shift tables, and
 * formats entries back into one line each. EntryLines splits the text into numbered lines of
 * blank-separated fields and drops blank and "#" lines. Each parser checks the field count with
 * Expect, converts fields through Time and Number (both built on Whole), rejects repeats with
 * SeenOnce and enforces the table's capacity. The first problem found throws a TableFileError that
 * names the file's line. AlarmText, DepartText and ShiftText write lines in the same forms that
 * the parsers accept.
 */
#include "line/TableFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

namespace kelo::cli {

namespace {

// These limits must stay in step with the "at most" numbers written in the parsers' messages.
constexpr size_t kMaxAlarms = 28;
constexpr size_t kMaxDeparts = 16;
constexpr size_t kMaxShifts = 20;

// A field as messages quote it: a runaway field (a binary file, a line with
// no blanks) is cut, not echoed whole.
std::string Quoted(const std::string& field) {
    // A 100-character field is shown as its first 40 characters, followed by `..." (100
    // characters)`.
    constexpr size_t kShown = 40;
    if (field.size() <= kShown) return "\"" + field + "\"";
    return "\"" + field.substr(0, kShown) + "...\" (" + std::to_string(field.size()) +
           " characters)";
}

struct Line {
    // This is the 1-based number of the physical line, counting skipped lines too, so that errors
    // point into the file as the user sees it.
    int number;
    std::vector<std::string> fields;
};

// The lines that hold an entry, split at blanks.
std::vector<Line> EntryLines(std::string_view text) {
    // Editors on some systems start a UTF-8 file with a byte-order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<Line> lines;
    int number = 0;
    size_t start = 0;
    // A final line with no newline still ends at text.size(). A trailing newline does not add an
    // empty line. A "\r" from CRLF endings counts as a blank to isspace and is dropped.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        std::vector<std::string> fields;
        size_t at = 0;
        while (at < line.size()) {
            while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
            size_t from = at;
            while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
            if (at > from) fields.emplace_back(line.substr(from, at - from));
        }
        // Indexing [0][0] cannot fail, because a kept field is never empty. "#" only marks a
        // comment when it starts the first field, so "08:00 30 # note" has three fields and fails
        // Expect.
        if (fields.empty() || fields[0][0] == '#') continue;
        lines.push_back({number, std::move(fields)});
    }
    return lines;
}

std::optional<int> Whole(const std::string& text, int low, int high) {
    // The limit of 6 characters keeps the value at most 999999, so it cannot overflow int. Signs
    // are rejected, and leading zeros are accepted: "0005" gives 5.
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

bool IsTimeOfDay(const std::string& t) {
    // Both parts must be exactly two digits: "8:00" fails on length, and "24:00" fails the hour
    // range.
    if (t.size() != 5 || t[2] != ':') return false;
    auto h = Whole(t.substr(0, 2), 0, 23);
    auto m = Whole(t.substr(3, 2), 0, 59);
    return h && m;
}

void Expect(const Line& line, size_t fields, const char* form) {
    if (line.fields.size() != fields)
        throw TableFileError(line.number, "expected \"" + std::string(form) + "\", found " +
                                              std::to_string(line.fields.size()) + " field" +
                                              (line.fields.size() == 1 ? "" : "s"));
}

std::string Time(const Line& line) {
    if (!IsTimeOfDay(line.fields[0]))
        throw TableFileError(line.number,
                             Quoted(line.fields[0]) + " is not a time of day (hh:mm, 00:00-23:59)");
    return line.fields[0];
}

int Number(const Line& line, size_t field, const char* what, int low, int high) {
    auto value = Whole(line.fields[field], low, high);
    if (!value)
        throw TableFileError(line.number, std::string(what) + " " + Quoted(line.fields[field]) +
                                              " is not a whole number from " + std::to_string(low) +
                                              " to " + std::to_string(high));
    return *value;
}

// Remembers where each key was first seen, to report repeats.
template <class Key>
class SeenOnce {
  public:
    void Note(const Key& key, const Line& line, const std::string& shown) {
        for (const auto& [k, at] : seen_)
            if (k == key)
                throw TableFileError(line.number,
                                     shown + " is already on line " + std::to_string(at));
        seen_.emplace_back(key, line.number);
    }

  private:
    std::vector<std::pair<Key, int>> seen_;
};

}  // namespace

TableFileError::TableFileError(int line, const std::string& what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}

std::vector<AlarmLine> ParseAlarms(std::string_view text) {
    std::vector<AlarmLine> alarms;
    SeenOnce<std::string> seen;
    for (const Line& line : EntryLines(text)) {
        Expect(line, 2, "hh:mm delay");
        AlarmLine a{Time(line), Number(line, 1, "delay", 1, 3599)};
        // A repeat is checked before capacity, so a 29th line that repeats a time is reported as a
        // repeat.
        seen.Note(a.time, line, a.time);
        if (alarms.size() == kMaxAlarms)
            throw TableFileError(line.number, "the terminal holds at most 28 alarms");
        alarms.push_back(a);
    }
    return alarms;
}

std::vector<DepartLine> ParseDeparts(std::string_view text) {
    std::vector<DepartLine> codes;
    SeenOnce<int> seen;
    int companyLine = 0;
    size_t departs = 0;
    for (const Line& line : EntryLines(text)) {
        Expect(line, 2, "code Company|Depart");
        // Whole would take "00012" as 12, so this length check keeps a code to 4 characters.
        if (line.fields[0].size() > 4)
            throw TableFileError(line.number, "code " + Quoted(line.fields[0]) +
                                                  " is not a whole number from 0 to 9999");
        DepartLine d{Number(line, 0, "code", 0, 9999), false};
        // The kind is compared in lower case, so "COMPANY" and "Company" both match.
        std::string kind = line.fields[1];
        std::transform(kind.begin(), kind.end(), kind.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (kind == "company") {
            // Zero in companyLine means no company line has been seen yet, which works because
            // line numbers start at 1.
            if (companyLine)
                throw TableFileError(line.number, "a second company code (the first is on line " +
                                                      std::to_string(companyLine) + ")");
            companyLine = line.number;
            d.company = true;
        } else if (kind == "depart") {
            // Only Depart lines count towards the 16, so a file can hold 17 entries when it has a
            // Company line.
            if (departs == kMaxDeparts)
                throw TableFileError(line.number, "the terminal holds at most 16 department codes");
            ++departs;
        } else {
            throw TableFileError(line.number,
                                 Quoted(line.fields[1]) + " is neither Company nor Depart");
        }
        // The company code and the department codes share one key space.
        seen.Note(d.code, line, "code " + DepartText(d.code, false).substr(0, 4));
        codes.push_back(d);
    }
    return codes;
}

std::vector<ShiftLine> ParseShifts(std::string_view text) {
    std::vector<ShiftLine> shifts;
    SeenOnce<std::string> seen;
    for (const Line& line : EntryLines(text)) {
        Expect(line, 4, "hh:mm lockkey autolock delay");
        ShiftLine s;
        s.time = Time(line);
        s.lockKey = Number(line, 1, "lock key", 0, 9);
        // The field can only be 0 or 1 here, and 1 means true.
        s.autoLock = Number(line, 2, "auto lock", 0, 1) == 1;
        s.delay = Number(line, 3, "delay", 0, 99);
        seen.Note(s.time, line, s.time);
        if (shifts.size() == kMaxShifts)
            throw TableFileError(line.number, "the terminal holds at most 20 shifts");
        shifts.push_back(s);
    }
    return shifts;
}

std::string AlarmText(const std::string& time, int delay) {
    return time + " " + std::to_string(delay);
}

std::string DepartText(int code, bool company) {
    char buf[16];
    // Codes are zero-padded to four digits, so 7 becomes "0007", which ParseDeparts reads back as
    // 7.
    std::snprintf(buf, sizeof buf, "%04d", code);
    return std::string(buf) + (company ? " Company" : " Depart");
}

std::string ShiftText(const std::string& time, int lockKey, bool autoLock, int delay) {
    // The autolock flag is written as 0/1, the same form that ParseShifts accepts.
    return time + " " + std::to_string(lockKey) + " " + (autoLock ? "1" : "0") + " " +
           std::to_string(delay);
}

}  // namespace kelo::cli
