#include "shared/ClockingSchema.h"

#include <nlohmann/json.hpp>

#include "shared/Formats.h"

namespace kelo::cli {

namespace {

// The keys in their order, with whether a download carries them.
struct Key {
    const char* name;
    bool inDownloads;
};
constexpr Key kKeys[] = {
    {"timestamp", true},     {"terminal", false},     {"number", true},
    {"card", true},          {"key", true},           {"terminal_date", true},
    {"terminal_time", true}, {"year_inferred", true}, {"possible_repeat", false},
    {"time_zone", false},
};

bool Carries(ClockingSource source, const Key& key) {
    return source == ClockingSource::Store || key.inDownloads;
}

// The value of `key`: a text, a number or a truth.
struct Value {
    enum class Kind { Text, Number, Truth } kind = Kind::Text;
    std::string text;
    int number = 0;
    bool truth = false;
};

Value ValueOf(const ClockingFields& c, const std::string& key) {
    using K = Value::Kind;
    if (key == "timestamp") return {K::Text, c.timestamp};
    if (key == "terminal") return {K::Text, c.terminal};
    if (key == "number") return {K::Number, "", c.number};
    if (key == "card") return {K::Text, c.card};
    if (key == "key") return {K::Number, "", c.key};
    if (key == "terminal_date") return {K::Text, c.date};
    if (key == "terminal_time") return {K::Text, c.time};
    if (key == "year_inferred") return {K::Truth, "", 0, c.yearInferred};
    if (key == "possible_repeat") return {K::Truth, "", 0, c.possibleRepeat};
    return {K::Text, c.timeZone};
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
    bool first = true;
    for (const Key& key : kKeys) {
        if (!Carries(source, key)) continue;
        if (!first) line += ",";
        first = false;
        const Value v = ValueOf(clocking, key.name);
        switch (v.kind) {
            case Value::Kind::Text:
                line += CsvCell(v.text);
                break;
            case Value::Kind::Number:
                line += std::to_string(v.number);
                break;
            case Value::Kind::Truth:
                line += v.truth ? "1" : "0";
                break;
        }
    }
    return line + "\r\n";
}

std::string ClockingJsonLine(ClockingSource source, const ClockingFields& clocking) {
    nlohmann::ordered_json j;
    for (const Key& key : kKeys) {
        if (!Carries(source, key)) continue;
        const Value v = ValueOf(clocking, key.name);
        if (std::string(key.name) == "timestamp" && v.text.empty()) {
            j[key.name] = nullptr;
        } else if (v.kind == Value::Kind::Text) {
            j[key.name] = JsonText(v.text);
        } else if (v.kind == Value::Kind::Number) {
            j[key.name] = v.number;
        } else {
            j[key.name] = v.truth;
        }
    }
    return j.dump() + "\n";
}

}  // namespace kelo::cli
