/*
 * Checks a value for `kelo config set` against a table of allowed values, one entry per settable
 * property. No value reaches the terminal until it passes. Ranges() builds the table once.
 * CheckedConfigValue looks up the property and narrows IDLength when a card type is known. It
 * accepts either one of the property's words or a whole decimal number, then tests the value
 * against the entry's span or set. On failure, RangeText turns the same entry into the message
 * that lists what the property takes.
 */
#include "line/ConfigValues.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <vector>

#include "link/LineSettings.h"
#include "shared/LineNames.h"
#include "shared/UsageError.h"

namespace kelo::cli {

namespace {

// A value fits when it lies in [low, high] inclusive, but only when `only` is empty; a non-empty
// `only` replaces the span in both the check and the message. `why` is appended as is to the
// message, so it starts with a space when set.
struct Range {
    int low, high;
    std::vector<int> only;             // a set of values instead of a span
    std::map<std::string, int> names;  // words a person may use instead
    const char* why = "";              // what the limit comes from
};

// The longest card ID each card type reads.
constexpr int kLongestId[] = {37, 104, 76, 69};

// The parities by name, as their numbers.
std::map<std::string, int> ParityValues() {
    // For each parity entry, maps the name ParityName gives to the entry's number. A name that
    // occurs twice keeps the number of the later entry.
    std::map<std::string, int> values;
    for (const ParityEntry& p : kTerminalParities)
        values[*ParityName(std::string(p.name))] = static_cast<int>(p.type);
    return values;
}

// Built on the first call and shared afterwards. std::less<> makes the map transparent, so find()
// takes the string_view name without building a std::string.
const std::map<std::string, Range, std::less<>>& Ranges() {
    static const std::map<std::string, Range, std::less<>> ranges = {
        {"ID", {0, 31, {}, {}, ""}},
        {"BaudRate",
         {kTerminalSpeeds.front(),
          kTerminalSpeeds.back(),
          {kTerminalSpeeds.begin(), kTerminalSpeeds.end()},
          {},
          ""}},
        {"Parity", {0, 3, {}, ParityValues(), ""}},
        {"IDLength", {1, 104, {}, {}, " (37 for card type 0, 104 for 1, 76 for 2, 69 for 3)"}},
        {"IDAddress", {1, 36, {}, {}, ""}},
        {"MagneticCardType", {0, 3, {}, {}, ""}},
        {"DoorOpen", {0, 255, {}, {}, " (one character pair)"}},
        {"PWDCheck", {0, 3, {}, {{"none", 0}, {"company", 1}, {"department", 2}, {"both", 3}}, ""}},
        {"Yearkeep", {-1, 0, {-1, 0}, {{"true", -1}, {"false", 0}}, " (True -1, False 0)"}},
        {"MagneticInput", {-1, 0, {-1, 0}, {{"true", -1}, {"false", 0}}, " (True -1, False 0)"}},
        {"DisplayID", {-1, 0, {-1, 0}, {{"true", -1}, {"false", 0}}, " (True -1, False 0)"}},
        {"StoreIDinASCII", {-1, 0, {-1, 0}, {{"true", -1}, {"false", 0}}, " (True -1, False 0)"}},
    };
    return ranges;
}

// Casting to unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Yearkeep, for example, gives "-1, 0, false, true (True -1, False 0)": the `only` values, then
// the words in the map's alphabetical order, then `why`. IDLength narrowed for card type 2 gives
// "1 to 76 for the card type given".
std::string RangeText(const Range& r) {
    std::string text;
    if (!r.only.empty()) {
        for (int v : r.only) text += (text.empty() ? "" : ", ") + std::to_string(v);
    } else {
        text = std::to_string(r.low) + " to " + std::to_string(r.high);
    }
    for (const auto& [word, value] : r.names) text += ", " + word;
    return text + r.why;
}

}  // namespace

int CheckedConfigValue(std::string_view name, std::string_view text, std::optional<int> cardType) {
    // Property names match exactly, case included, unlike the words of a value.
    auto found = Ranges().find(name);
    if (found == Ranges().end()) throw UsageError(std::string(name) + " cannot be set");
    // A copy, so narrowing IDLength below leaves the shared table unchanged for later calls.
    Range range = found->second;
    // A card type outside 0 to 3, or none at all, keeps the widest span, 1 to 104.
    if (name == "IDLength" && cardType && *cardType >= 0 && *cardType <= 3) {
        range.high = kLongestId[*cardType];
        range.why = " for the card type given";
    }
    const std::string shown = std::string(name) + "=" + std::string(text);
    // Declared to return int so that `return fail()` compiles in this function; it always throws.
    auto fail = [&]() -> int {
        throw UsageError(shown + ": " + std::string(name) + " takes " + RangeText(range));
    };
    int value = 0;
    // The text is lowercased before the lookup, so "TRUE" and "True" both find the key "true".
    // Only keys written in lowercase can ever match.
    if (auto word = range.names.find(Lower(text)); word != range.names.end()) {
        value = word->second;
    } else {
        // Whole numbers only: 5.5 is not rounded to a neighbour.
        const char* first = text.data();
        const char* last = first + text.size();
        // std::from_chars rejects a leading '+', so it is skipped here and "+5" reads as 5. A '-'
        // is left for from_chars, which handles negatives.
        if (first != last && *first == '+') ++first;
        auto [end, ec] = std::from_chars(first, last, value);
        // This fails on empty text, on text that does not start with a digit or '-' (including a
        // leading space), on a value too large for int, and on trailing characters such as the
        // ".5" of "5.5".
        if (first == last || ec != std::errc() || end != last) return fail();
    }
    const bool inside = range.only.empty() ? value >= range.low && value <= range.high
                                           : std::find(range.only.begin(), range.only.end(),
                                                       value) != range.only.end();
    if (!inside) return fail();
    return value;
}

}  // namespace kelo::cli
