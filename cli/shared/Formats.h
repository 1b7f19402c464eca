#pragma once
// The text forms the command line reads and writes that do not need a
// terminal: terminal number lists, the record file formats and the clock text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/internal/IdList.h"

namespace kelo::cli {

// Terminal number lists ("0,3,7", "0-31"), read as kelo-sim reads them.
using kelo::detail::ParseIdList;

// A terminal number as the record files show it: two digits at least.
std::string TwoDigitId(int id);

// A day of the calendar: the day a download ran.
struct CalendarDay {
    int year = 2000, month = 1, day = 1;
};

// A record's date and time as ISO 8601, "2026-12-25T08:30:00" (the form of
// every timestamp kelo writes; a record carries no seconds). A date without
// its year (the terminal keeps short dates) gets the year that puts it on
// the latest day not after the download's day; a 02/29 goes back further,
// to the last leap year. Nothing when the fields are not a real date and
// time (the terminal's fields are passed on unchecked).
struct Timestamp {
    std::string iso;
    bool yearInferred = false;
};
std::optional<Timestamp> IsoTimestamp(std::string_view date, std::string_view time,
                                      const CalendarDay& downloaded);

// One downloaded record, as the record file formats need it.
struct Record {
    int terminal = 0;
    std::string card;  // one character per byte, as the terminal sent it
    int key = 0;
    std::string date;  // "mm/dd" or "yyyy/mm/dd", as delivered
    std::string time;  // "hh:mm"
};

enum class RecordFormat { Hst, Csv, Json };

// The first line of a new file in that format ("" when the format has none).
std::string FormatHeader(RecordFormat format);
// One record as a line, with its line ending (CR LF for hst and csv, LF for
// json: JSON Lines, one object per line). hst is the manager's line,
// unchanged; csv and json are the clocking schema (ClockingSchema.h), with
// the ISO timestamp (empty or null when the fields are not a date and time)
// and whether its year was inferred, read against `downloaded`, the day of
// the download.
std::string FormatRecord(RecordFormat format, const Record& record, const CalendarDay& downloaded);

// The lines of `formatted` (records already formatted, with line endings)
// that are not in `existing` (a file's content), counting repeats: a line
// that the file holds once and the download twice is kept once. Lines are
// compared without their line endings.
std::vector<std::string> NewLinesOnly(std::string_view existing,
                                      const std::vector<std::string>& formatted);

// "yyyy/mm/dd hh:mm:ss" with a real calendar date and time of day.
bool IsClockText(std::string_view text);

// A CSV field that a spreadsheet would run as a formula (it begins with =,
// +, -, @, a tab or a carriage return) gets a leading apostrophe, the usual
// mark of a text cell; then it is quoted as RFC 4180 wants: a field with a
// comma, a quote or a line break is quoted, and its quotes doubled.
std::string CsvCell(std::string_view text);
// The same onto the end of `out`, with no text made on the way: a year's
// export writes millions of them.
void AppendCsvCell(std::string& out, std::string_view text);

// Text for JSON, which holds Unicode: UTF-8 as it is, and a byte that is
// not part of valid UTF-8 as the character of its value (U+0080 to U+00FF),
// so that every byte comes out.
std::string JsonText(std::string_view text);

// The length of the valid UTF-8 sequence at the start of `text` (1 to 4),
// or 0 when it holds none there.
size_t Utf8SequenceLength(std::string_view text);

// `path` with every "{id}" replaced by the two-digit terminal number.
std::string ExpandIdPattern(std::string_view path, int id);

}  // namespace kelo::cli
