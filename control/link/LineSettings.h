#pragma once
// The settings text of the serial component, parsed: "9600,N,8,1".

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "KeloCtrlExport.h"
#include "link/ControlHost.h"

namespace kelo {

struct KELO_API LineSettings {
    int baud = 9600;
    char parity = 'N';  // 'N', 'E', 'O', 'M' or 'S'
    int dataBits = 8;   // 5 to 8
    int stopBits = 1;   // 1 or 2

    std::string ToText() const;
    bool operator==(const LineSettings&) const = default;
};

// The parities a terminal's line can have. The terminal sends seven data
// bits under a parity bit and eight without one, always with one stop bit.
struct ParityEntry {
    ParityType type;
    std::string_view name;  // as shown and stored: "None", "Even", "Mark", "Odd"
    char letter;            // in the settings text
    int dataBits;
};
inline constexpr std::array<ParityEntry, 4> kTerminalParities{{
    {ParityType::None, "None", 'N', 8},
    {ParityType::Even, "Even", 'E', 7},
    {ParityType::Mark, "Mark", 'M', 7},
    {ParityType::Odd, "Odd", 'O', 7},
}};

// The speeds a terminal's line can run at, slowest first.
inline constexpr std::array<int, 6> kTerminalSpeeds{300, 600, 1200, 2400, 4800, 9600};

// The entry of a parity, or nullptr for one outside the table.
KELO_API const ParityEntry* FindParity(ParityType type);
// The entry of a parity name, letter case not significant; nullptr when unknown.
KELO_API const ParityEntry* FindParity(std::string_view name);

// The line a terminal at `baud` with `parity` needs; nothing for a parity
// outside the table.
KELO_API std::optional<LineSettings> TerminalLine(int baud, ParityType parity);
// Its settings text ("9600,O,7,1"); for a parity outside the table the speed
// alone, which no serial component takes.
KELO_API std::string TerminalSettingsText(int baud, ParityType parity);

// How long a command waits for the terminal at `baud`: the time of a dozen
// characters and two seconds for the terminal to think.
KELO_API double ReplyTimeoutMs(int baud);

// Speeds a serial line can be set to (the standard termios rates up to 115200).
KELO_API bool IsStandardBaud(int baud);

// Parses a settings text. Returns nothing when it is malformed or names a
// speed, parity, data size or stop size no line can take.
KELO_API std::optional<LineSettings> ParseLineSettings(const std::string& text);

// Parses, raising the serial component's "invalid property value" error for
// a text it cannot apply.
KELO_API LineSettings ParseLineSettingsOrRaise(const std::string& text);

}  // namespace kelo
