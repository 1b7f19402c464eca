#pragma once
// The terminal's speeds and parities as the command line, `config set` and
// the collector's configuration file give them: the library's lists
// (kTerminalSpeeds, kTerminalParities), the names in lower case and read in
// any case.

#include <optional>
#include <string>
#include <vector>

namespace kelo::cli {

// "none", "even", "mark", "odd".
std::vector<std::string> ParityNames();
// The names joined: "none|even|mark|odd" with "|".
std::string ParityNamesText(const std::string& separator);
// A parity name in lower case, whatever case it was given in; nothing for a
// name that is not one.
std::optional<std::string> ParityName(const std::string& given);
// "none, even, mark or odd".
std::string ParitiesText();
// "300, 600, 1200, 2400, 4800 or 9600".
std::string SpeedsText();
bool IsTerminalSpeed(int baud);

}  // namespace kelo::cli
