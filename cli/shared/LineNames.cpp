/*
 * Presents the library's speed and parity tables as command-line text. Parity names are the
 * table's names in lower case, and lookups in any case go through FindParity. Lists are joined
 * either with a given separator or as an English series.
 */
#include "shared/LineNames.h"

#include <algorithm>
#include <cctype>

#include "link/LineSettings.h"

namespace kelo::cli {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter keeps tolower defined for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// "a, b or c".
std::string Choices(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

}  // namespace

std::vector<std::string> ParityNames() {
    std::vector<std::string> names;
    for (const ParityEntry& p : kTerminalParities) names.push_back(Lower(p.name));
    return names;
}

std::string ParityNamesText(const std::string& separator) {
    std::string text;
    // The separator goes only between names, never before the first.
    for (const std::string& name : ParityNames()) text += (text.empty() ? "" : separator) + name;
    return text;
}

std::optional<std::string> ParityName(const std::string& given) {
    const ParityEntry* entry = FindParity(given);
    if (!entry) return std::nullopt;
    // Returns the table's own name lowercased, not the text as given.
    return Lower(entry->name);
}

std::string ParitiesText() {
    return Choices(ParityNames());
}

std::string SpeedsText() {
    std::vector<std::string> speeds;
    for (int baud : kTerminalSpeeds) speeds.push_back(std::to_string(baud));
    return Choices(speeds);
}

bool IsTerminalSpeed(int baud) {
    return std::find(kTerminalSpeeds.begin(), kTerminalSpeeds.end(), baud) != kTerminalSpeeds.end();
}

}  // namespace kelo::cli
