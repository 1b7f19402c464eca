#pragma once
// What a clocking's function key means for working time, as a site sets it
// in its configuration: `[keys]` with `1 = "in"`, `2 = "out"`,
// `3 = "break-out"`, `4 = "break-in"` (keys not named are ignored), or
// `mode = "alternate"` for a site whose people press no key: within a
// working day the clockings are in, out, in, out.

#include <array>
#include <map>
#include <string>
#include <vector>

namespace kelo::attendance {

enum class Meaning { In, Out, BreakOut, BreakIn, Ignore };

struct KeyMeanings {
    static constexpr int kKeys = 10;  // a function key is one digit

    bool alternate = false;
    std::array<Meaning, kKeys> byKey;

    KeyMeanings() { byKey.fill(Meaning::Ignore); }
    // What the key means with keys; any key outside 0 to 9 is ignored.
    Meaning Of(int key) const {
        return key >= 0 && key < kKeys ? byKey[static_cast<size_t>(key)] : Meaning::Ignore;
    }
};

// One refused value: the setting's name as written ("3", "mode"; empty when
// the table as a whole is at fault) and why, so that the configuration's
// reader can point at its line.
struct SettingProblem {
    std::string setting;
    std::string message;
};

struct KeyMeaningsReading {
    KeyMeanings meanings;
    std::vector<SettingProblem> problems;  // the meanings hold only when this is empty
};

// The `[keys]` table's values, setting name to text.
KeyMeaningsReading ReadKeyMeanings(const std::map<std::string, std::string>& settings);

}  // namespace kelo::attendance
