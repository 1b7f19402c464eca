/*
 * Turns one clocking into a CSV line or a JSON Lines object, both driven by one table of keys. The
 * table's order is the column order and the member order. Each key's inDownloads flag decides
 * whether a download output carries it, and a store output carries every key. The header and each
 * line filter through the same test, so they always have the same columns.
 */
#include "shared/ClockingSchema.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <string_view>
#include <variant>

#include "shared/Formats.h"

namespace kelo::cli {

namespace {

// A key's value: a text (in the fields it is read from), a number or a
// truth.
using Value = std::variant<std::string_view, int, bool>;

// The keys in their order: whether a download carries one, its value, and
// whether an empty text is no value at all (JSON null).
struct Key {
    const char* name;
    bool inDownloads;
    Value (*value)(const ClockingFields&);
    bool emptyIsNull = false;
};
// Only timestamp turns an empty text into JSON null, so an empty employee is written as "" and not
// null. Downloads carry 7 of these 13 keys: timestamp, number, card, key, terminal_date,
// terminal_time and year_inferred.
const Key kKeys[] = {
    {"timestamp", true, [](const ClockingFields& c) -> Value { return c.timestamp; }, true},
    {"terminal", false, [](const ClockingFields& c) -> Value { return c.terminal; }},
    {"number", true, [](const ClockingFields& c) -> Value { return c.number; }},
    {"card", true, [](const ClockingFields& c) -> Value { return c.card; }},
    {"key", true, [](const ClockingFields& c) -> Value { return c.key; }},
    {"terminal_date", true, [](const ClockingFields& c) -> Value { return c.date; }},
    {"terminal_time", true, [](const ClockingFields& c) -> Value { return c.time; }},
    {"year_inferred", true, [](const ClockingFields& c) -> Value { return c.yearInferred; }},
    {"possible_repeat", false, [](const ClockingFields& c) -> Value { return c.possibleRepeat; }},
    {"time_zone", false, [](const ClockingFields& c) -> Value { return c.timeZone; }},
    {"employee", false, [](const ClockingFields& c) -> Value { return c.employee; }},
    {"name", false, [](const ClockingFields& c) -> Value { return c.name; }},
    {"id", false, [](const ClockingFields& c) -> Value { return c.id; }},
};

bool Carries(ClockingSource source, const Key& key) {
    return source == ClockingSource::Store || key.inDownloads;
}

void AppendCsvText(std::string& out, const Value& value) {
    if (const auto* text = std::get_if<std::string_view>(&value)) {
        AppendCsvCell(out, *text);
    } else if (const auto* number = std::get_if<int>(&value)) {
        // A 32-bit int needs at most 11 characters ("-2147483648"), so 16 is room enough. The ptr
        // that to_chars returns marks the end of the digits written.
        char digits[16];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, *number).ptr);
    } else {
        // In CSV a truth is 1 or 0. In JSON it stays true or false.
        out += std::get<bool>(value) ? '1' : '0';
    }
}

nlohmann::ordered_json JsonValue(const Key& key, const Value& value) {
    if (const auto* text = std::get_if<std::string_view>(&value)) {
        // Only for keys marked emptyIsNull. Every other empty text stays "".
        if (key.emptyIsNull && text->empty()) return nullptr;
        return JsonText(*text);
    }
    if (const auto* number = std::get_if<int>(&value)) return *number;
    return std::get<bool>(value);
}

}  // namespace

// For Download this gives
// "timestamp,number,card,key,terminal_date,terminal_time,year_inferred\r\n".
std::string ClockingCsvHeader(ClockingSource source) {
    std::string line;
    for (const Key& key : kKeys)
        if (Carries(source, key)) line += (line.empty() ? "" : ",") + std::string(key.name);
    return line + "\r\n";
}

std::string ClockingCsvLine(ClockingSource source, const ClockingFields& clocking) {
    std::string line;
    AppendClockingCsvLine(source, clocking, line);
    return line;
}

void AppendClockingCsvLine(ClockingSource source, const ClockingFields& clocking,
                           std::string& out) {
    // `out` may already hold earlier lines of a block, so its emptiness cannot stand in for this
    // flag either.
    bool first = true;  // no comma before the first cell, which may be empty
    for (const Key& key : kKeys) {
        if (!Carries(source, key)) continue;
        if (!first) out += ',';
        first = false;
        // The string_view points into `clocking`, which outlives this call.
        AppendCsvText(out, key.value(clocking));
    }
    // RFC 4180 ends each record with CR LF.
    out += "\r\n";
}

std::string ClockingJsonLine(ClockingSource source, const ClockingFields& clocking) {
    // ordered_json keeps the members in insertion order, which is kKeys order. A plain json would
    // sort them by name.
    nlohmann::ordered_json j;
    for (const Key& key : kKeys)
        if (Carries(source, key)) j[key.name] = JsonValue(key, key.value(clocking));
    // The default dump has no indent, so the object fits on one line and "\n" ends it as a JSON
    // Lines record.
    return j.dump() + "\n";
}

}  // namespace kelo::cli
