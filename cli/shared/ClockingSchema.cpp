#include "shared/ClockingSchema.h"

#include <nlohmann/json.hpp>
#include <variant>

#include "shared/Formats.h"

namespace kelo::cli {

namespace {

// A key's value: a text, a number or a truth.
using Value = std::variant<std::string, int, bool>;

// The keys in their order: whether a download carries one, its value, and
// whether an empty text is no value at all (JSON null).
struct Key {
    const char* name;
    bool inDownloads;
    Value (*value)(const ClockingFields&);
    bool emptyIsNull = false;
};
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
};

bool Carries(ClockingSource source, const Key& key) {
    return source == ClockingSource::Store || key.inDownloads;
}

std::string CsvText(const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return CsvCell(*text);
    if (const auto* number = std::get_if<int>(&value)) return std::to_string(*number);
    return std::get<bool>(value) ? "1" : "0";
}

nlohmann::ordered_json JsonValue(const Key& key, const Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (key.emptyIsNull && text->empty()) return nullptr;
        return JsonText(*text);
    }
    if (const auto* number = std::get_if<int>(&value)) return *number;
    return std::get<bool>(value);
}

}  // namespace

std::string ClockingCsvHeader(ClockingSource source) {
    std::string line;
    for (const Key& key : kKeys)
        if (Carries(source, key)) line += (line.empty() ? "" : ",") + std::string(key.name);
    return line + "\r\n";
}

std::string ClockingCsvLine(ClockingSource source, const ClockingFields& clocking) {
    std::string line;
    const char* separator = "";  // none before the first cell, which may be empty
    for (const Key& key : kKeys) {
        if (!Carries(source, key)) continue;
        line += separator + CsvText(key.value(clocking));
        separator = ",";
    }
    return line + "\r\n";
}

std::string ClockingJsonLine(ClockingSource source, const ClockingFields& clocking) {
    nlohmann::ordered_json j;
    for (const Key& key : kKeys)
        if (Carries(source, key)) j[key.name] = JsonValue(key, key.value(clocking));
    return j.dump() + "\n";
}

}  // namespace kelo::cli
