#include "shared/Formats.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "common/Conversions.h"
#include "store/YearInference.h"

namespace kelo::cli {

namespace {

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::string TwoDigitId(int id) {
    std::string text = PlainDecimal(id);
    return text.size() < 2 ? "0" + text : text;
}

std::optional<Timestamp> IsoTimestamp(std::string_view date, std::string_view time,
                                      const CalendarDay& downloaded) {
    Timestamp t;
    t.iso = store::ResolveTimestamp(date, time, {downloaded.year, downloaded.month, downloaded.day},
                                    &t.yearInferred);
    if (t.iso.empty()) return std::nullopt;
    t.iso.resize(16);  // a record carries minutes, no seconds
    return t;
}

std::string FormatHeader(RecordFormat format) {
    return format == RecordFormat::Csv ? "terminal,card,key,date,time,timestamp,year_inferred\r\n"
                                       : "";
}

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

std::string ExpandIdPattern(std::string_view path, int id) {
    std::string out(path);
    const std::string id2 = TwoDigitId(id);
    for (size_t at = out.find("{id}"); at != std::string::npos; at = out.find("{id}", at)) {
        out.replace(at, 4, id2);
        at += id2.size();
    }
    return out;
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace kelo::cli
