/*
 * Reads a site's `[keys]` settings into a meaning per function key, collecting every refused
 * setting instead of stopping at the first. The mode is read first, so key settings can be refused
 * when it is alternate; every other setting must be one digit with a known meaning. Only when
 * nothing was refused and the mode is keys is the table as a whole checked: some key named, some
 * key meaning in and some out, and break-out and break-in both present or both absent.
 */
#include "attendance/KeyMeanings.h"

#include <algorithm>
#include <optional>

namespace kelo::attendance {

namespace {

constexpr const char* kMeaningWords = "in, out, break-out, break-in or ignore";

std::optional<Meaning> MeaningOf(const std::string& word) {
    if (word == "in") return Meaning::In;
    if (word == "out") return Meaning::Out;
    if (word == "break-out") return Meaning::BreakOut;
    if (word == "break-in") return Meaning::BreakIn;
    if (word == "ignore") return Meaning::Ignore;
    return std::nullopt;
}

bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

KeyMeaningsReading ReadKeyMeanings(const std::map<std::string, std::string>& settings) {
    KeyMeaningsReading reading;
    auto refuse = [&](std::string setting, std::string message) {
        reading.problems.push_back({std::move(setting), std::move(message)});
    };
    if (auto mode = settings.find("mode"); mode != settings.end()) {
        if (mode->second == "alternate")
            reading.meanings.alternate = true;
        else if (mode->second != "keys")
            refuse("mode", "unknown mode \"" + mode->second + "\" (keys or alternate)");
    }

    bool named[KeyMeanings::kKeys] = {};
    for (const auto& [setting, value] : settings) {
        if (setting == "mode") continue;
        if (!AllDigits(setting)) {
            refuse(setting, "unknown setting \"" + setting + "\" (a key 0 to 9, or mode)");
            continue;
        }
        // All digits but more than one, like "12" or "05", is refused as outside 0 to 9.
        if (setting.size() != 1) {
            refuse(setting, "key " + setting + ": keys are 0 to 9");
            continue;
        }
        if (reading.meanings.alternate) {
            refuse(setting, "key " + setting + ": mode = \"alternate\" takes no key meanings");
            continue;
        }
        const std::optional<Meaning> meaning = MeaningOf(value);
        if (!meaning) {
            refuse(setting, "key " + setting + ": unknown meaning \"" + value + "\" (" +
                                kMeaningWords + ")");
            continue;
        }
        const auto key = static_cast<size_t>(setting[0] - '0');
        reading.meanings.byKey[key] = *meaning;
        named[key] = true;
    }
    // Table-wide checks are skipped once a setting is refused, so a mistyped meaning does not also
    // bring "no key means in".
    if (reading.meanings.alternate || !reading.problems.empty()) return reading;

    // A table that cannot pair anything is a mistake, not a site's choice.
    if (std::none_of(std::begin(named), std::end(named), [](bool b) { return b; })) {
        refuse("", "no key meanings: give keys 0 to 9 their meanings, or mode = \"alternate\"");
        return reading;
    }
    // Unnamed keys hold Ignore, so only named meanings can match In, Out or the break meanings.
    auto any = [&](Meaning m) {
        const auto& keys = reading.meanings.byKey;
        return std::find(keys.begin(), keys.end(), m) != keys.end();
    };
    if (!any(Meaning::In)) refuse("", "no key means \"in\"");
    if (!any(Meaning::Out)) refuse("", "no key means \"out\"");
    if (any(Meaning::BreakOut) != any(Meaning::BreakIn))
        refuse("", any(Meaning::BreakOut) ? "a key means \"break-out\" but none \"break-in\""
                                          : "a key means \"break-in\" but none \"break-out\"");
    return reading;
}

}  // namespace kelo::attendance
