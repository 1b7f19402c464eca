/*
 * Reads the [keys] and [hours] tables of the parsed TOML into AttendanceSettings. It stops at the
 * first bad value with a ConfigError naming the source and the TOML line. ReadKeys takes every key
 * as text and leaves their meaning to attendance::ReadKeyMeanings. ReadHours refuses unknown
 * settings, takes each number with its default, then the rounding word, and has
 * ValidateHoursOptions check the whole. A missing table keeps its defaults.
 */
#include "collect/AttendanceSettingsReader.h"

#include <map>
#include <set>

#include "collector/CollectConfig.h"

namespace kelo::cli {

namespace {

// The line reported is where the TOML parser says the node begins.
[[noreturn]] void Fail(const std::string& source, const toml::node& at, const std::string& what) {
    throw collector::ConfigError(source + ": line " + std::to_string(at.source().begin.line) +
                                 ": " + what);
}

const toml::table& TableAt(const std::string& source, const toml::node& node, const char* name) {
    if (!node.is_table()) Fail(source, node, std::string(name) + " must be a table");
    return *node.as_table();
}

// Every entry must be text, mode included. Only the first problem ReadKeyMeanings reports is
// raised. It points at that setting's line when the setting is a key of the table, else at the
// table's own line.
attendance::KeyMeanings ReadKeys(const std::string& source, const toml::table& table) {
    std::map<std::string, std::string> settings;
    for (const auto& [key, value] : table) {
        const std::string name(key.str());
        const std::optional<std::string> text = value.value<std::string>();
        if (!text)
            Fail(source, value,
                 "keys: " + name +
                     " must be a text (\"in\", \"out\", \"break-out\", "
                     "\"break-in\", \"ignore\"; or mode = \"alternate\")");
        settings[name] = *text;
    }
    const attendance::KeyMeaningsReading reading = attendance::ReadKeyMeanings(settings);
    if (reading.problems.empty()) return reading.meanings;
    const attendance::SettingProblem& first = reading.problems.front();
    const toml::node* at = first.setting.empty() ? nullptr : table.get(first.setting);
    Fail(source, at ? *at : static_cast<const toml::node&>(table), "keys: " + first.message);
}

// A missing key returns the fallback, so the defaults come from HoursOptions itself. The
// ±1,000,000 limit only keeps the int64 inside int before the cast; the real ranges are left to
// ValidateHoursOptions.
int TakeInt(const std::string& source, const toml::table& table, const char* key, int fallback) {
    const toml::node* node = table.get(key);
    if (!node) return fallback;
    const std::optional<int64_t> value = node->value<int64_t>();
    if (!value || *value < -1000000 || *value > 1000000)
        Fail(source, *node, std::string("hours: ") + key + " must be a whole number");
    return static_cast<int>(*value);
}

attendance::HoursOptions ReadHours(const std::string& source, const toml::table& table) {
    static const std::set<std::string> kKnown{"double_tap_minutes", "rounding", "rounding_minutes",
                                              "longest_shift_hours"};
    // Unknown names are refused before any value is read, so a misspelt setting is reported even
    // when other values are also wrong.
    for (const auto& [key, value] : table)
        if (!kKnown.count(std::string(key.str())))
            Fail(source, value, "hours: unknown setting \"" + std::string(key.str()) + "\"");
    attendance::HoursOptions hours;
    hours.doubleTapMinutes = TakeInt(source, table, "double_tap_minutes", hours.doubleTapMinutes);
    hours.roundingMinutes = TakeInt(source, table, "rounding_minutes", hours.roundingMinutes);
    hours.maxShiftHours = TakeInt(source, table, "longest_shift_hours", hours.maxShiftHours);
    if (const toml::node* node = table.get("rounding")) {
        const std::optional<std::string> word = node->value<std::string>();
        const std::optional<attendance::Rounding> rounding =
            word ? attendance::ParseRounding(*word) : std::nullopt;
        if (!rounding)
            Fail(source, *node,
                 "hours: rounding must be \"none\", \"up\", \"down\", \"nearest\" or \"favour\"");
        hours.rounding = *rounding;
        // Any rounding other than none needs rounding_minutes given in the file; the default step
        // does not count. Presence is looked up in the table, so the key may come before or after
        // rounding.
        if (hours.rounding != attendance::Rounding::None && !table.get("rounding_minutes"))
            Fail(source, *node, "hours: rounding needs its step, rounding_minutes");
    }
    const std::vector<std::string> problems = attendance::ValidateHoursOptions(hours);
    // These problems concern values taken together, so they point at the [hours] table's line.
    if (!problems.empty()) Fail(source, table, "hours: " + problems.front());
    return hours;
}

}  // namespace

// [keys] is read before [hours], so when both are wrong, the keys error is the one raised.
AttendanceSettings ReadAttendanceSettings(const toml::table& root, const std::string& source) {
    AttendanceSettings settings;
    if (const toml::node* keys = root.get("keys")) {
        settings.keys = ReadKeys(source, TableAt(source, *keys, "keys"));
        settings.keysGiven = true;
    }
    if (const toml::node* hours = root.get("hours"))
        settings.hours = ReadHours(source, TableAt(source, *hours, "hours"));
    return settings;
}

}  // namespace kelo::cli
