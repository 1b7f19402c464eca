#pragma once
// The settings text of the serial component, parsed: "9600,N,8,1".

#include <optional>
#include <string>

namespace kelo {

struct LineSettings {
    int baud = 9600;
    char parity = 'N';  // 'N', 'E', 'O', 'M' or 'S'
    int dataBits = 8;   // 5 to 8
    int stopBits = 1;   // 1 or 2

    std::string ToText() const;
    bool operator==(const LineSettings&) const = default;
};

// Speeds a serial line can be set to (the standard termios rates up to 115200).
bool IsStandardBaud(int baud);

// Parses a settings text. Returns nothing when it is malformed or names a
// speed, parity, data size or stop size no line can take.
std::optional<LineSettings> ParseLineSettings(const std::string& text);

// Parses, raising the serial component's "invalid property value" error for
// a text it cannot apply.
LineSettings ParseLineSettingsOrRaise(const std::string& text);

}  // namespace kelo
