/*
 * Turns downloaded records into hst, CSV or JSON lines, and holds the text checks and escaping
 * those formats need. FormatRecord passes hst fields through as the terminal sent them. For CSV
 * and JSON it first resolves an ISO timestamp through IsoTimestamp, then hands the fields to the
 * clocking schema writers; JSON also widens each Latin-1 byte to UTF-8. NewLinesOnly then compares
 * the formatted lines against a file's content, matching each line once per copy.
 */
#include "shared/Formats.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "common/Conversions.h"
#include "shared/ClockingSchema.h"
#include "store/YearInference.h"

namespace kelo::cli {

namespace {

// Strips any run of trailing CR and LF, so "a\r\n", "a\n" and "a\r" all compare as "a".
std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::string TwoDigitId(int id) {
    std::string text = PlainDecimal(id);
    // Only a one-character result gets a leading zero: 7 becomes "07", while 12 or 123 keep their
    // digits.
    return text.size() < 2 ? "0" + text : text;
}

std::optional<Timestamp> IsoTimestamp(std::string_view date, std::string_view time,
                                      const CalendarDay& downloaded) {
    Timestamp t;
    t.iso = store::ResolveTimestamp(date, time, {downloaded.year, downloaded.month, downloaded.day},
                                    &t.yearInferred);
    // An empty string from ResolveTimestamp is the sign that the fields were not a date and time;
    // yearInferred was written through the pointer either way.
    if (t.iso.empty()) return std::nullopt;
    return t;
}

std::string FormatHeader(RecordFormat format) {
    // Only CSV has a header; Hst and Json get an empty string.
    return format == RecordFormat::Csv ? ClockingCsvHeader(ClockingSource::Download) : "";
}

std::string FormatRecord(RecordFormat format, const Record& r, const CalendarDay& downloaded) {
    switch (format) {
        case RecordFormat::Hst:
            // Fields joined by single spaces: terminal 3, key 1 gives "03 <card> 1 <date>
            // <time>\r\n".
            return TwoDigitId(r.terminal) + " " + r.card + " " + PlainDecimal(r.key) + " " +
                   r.date + " " + r.time + "\r\n";
        case RecordFormat::Csv:
        case RecordFormat::Json: {
            auto stamp = IsoTimestamp(r.date, r.time, downloaded);
            ClockingFields fields;
            // A failed stamp gives an empty timestamp and yearInferred false.
            fields.timestamp = stamp ? stamp->iso : "";
            fields.number = r.terminal;
            fields.key = r.key;
            fields.yearInferred = stamp && stamp->yearInferred;
            if (format == RecordFormat::Csv) {
                // The terminal's bytes as it sent them, as in the hst lines.
                fields.card = r.card, fields.date = r.date, fields.time = r.time;
                return ClockingCsvLine(ClockingSource::Download, fields);
            }
            // Its bytes are Latin-1: each the character of its value.
            fields.card = Latin1ToUtf8(r.card);
            fields.date = Latin1ToUtf8(r.date);
            fields.time = Latin1ToUtf8(r.time);
            return ClockingJsonLine(ClockingSource::Download, fields);
        }
    }
    // Reached only for a value outside the enum's three members.
    return "";
}

std::vector<std::string> NewLinesOnly(std::string_view existing,
                                      const std::vector<std::string>& formatted) {
    // std::less<> lets find take the string_view at the lookup below without building a string;
    // the int counts copies of each line in the file.
    std::map<std::string, int, std::less<>> held;
    size_t start = 0;
    while (start < existing.size()) {
        size_t end = existing.find('\n', start);
        if (end == std::string_view::npos) end = existing.size();
        // A last line without '\n' is still counted, and a file ending in '\n' adds no empty
        // entry, since the loop stops once start reaches the size.
        ++held[std::string(WithoutLineEnd(existing.substr(start, end - start)))];
        start = end + 1;
    }
    std::vector<std::string> fresh;
    for (const std::string& line : formatted) {
        auto it = held.find(WithoutLineEnd(line));
        // Each held copy cancels one formatted line: a file holding "x" once and a download of
        // ["x", "x"] keeps the second "x".
        if (it != held.end() && it->second > 0) {
            --it->second;
            continue;
        }
        fresh.push_back(line);
    }
    return fresh;
}

bool IsClockText(std::string_view text) {
    // Fixed positions, as in "2024/03/05 08:30:00": a space at 10 and colons at 13 and 16.
    if (text.size() != 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':') return false;
    int year, month, day;
    if (!ParseCalendarDate(text.substr(0, 10), year, month, day) || text[4] != '/') return false;
    // The terminal keeps two year digits and tells only the 1900s from the 2000s.
    if (year < 1900 || year > 2099) return false;
    // A non-digit gives 99, which fails every bound on the return line.
    auto two = [&](size_t at) -> int {
        char a = text[at], b = text[at + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') return 99;
        return (a - '0') * 10 + (b - '0');
    };
    return two(11) <= 23 && two(14) <= 59 && two(17) <= 59;
}

std::string ExpandIdPattern(std::string_view path, int id) {
    std::string out(path);
    const std::string id2 = TwoDigitId(id);
    // The search resumes after the inserted digits: "log{id}.txt" with 5 becomes "log05.txt".
    for (size_t at = out.find("{id}"); at != std::string::npos; at = out.find("{id}", at)) {
        out.replace(at, 4, id2);
        at += id2.size();
    }
    return out;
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
        // A byte that starts no valid sequence is converted alone and the scan goes on at the next
        // byte, so a lone 0xE9 becomes U+00E9 as two UTF-8 bytes.
        out += valid ? std::string(text.substr(0, valid)) : Latin1ToUtf8(text.substr(0, 1));
        text.remove_prefix(valid ? valid : 1);
    }
    return out;
}

void AppendCsvCell(std::string& out, std::string_view text) {
    // With "-5" the cell is "'-5"; with "=a,b" the apostrophe goes inside the quotes: "\"'=a,b\"".
    const bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        if (formula) out += '\'';
        out += text;
        return;
    }
    out += '"';
    if (formula) out += '\'';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string CsvCell(std::string_view text) {
    std::string out;
    AppendCsvCell(out, text);
    return out;
}

size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unguarded, so `text` must not be empty.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    // E0 and F0 raise the low bound to refuse overlong forms, and F4 lowers the high bound to stay
    // within U+10FFFF; leads C0, C1 and F5 to FF return 0.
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
    // A sequence cut short by the end of `text` counts as invalid.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

}  // namespace kelo::cli
