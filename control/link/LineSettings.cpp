/*
 * Parses and formats the "baud,parity,data,stop" settings text, and maps terminal parities onto
 * line settings through the kTerminalParities table. ParseLineSettings first checks the form of
 * each comma-separated field, then checks the values against what a serial line can take;
 * ParseLineSettingsOrRaise turns a rejection into the component's error. TerminalLine builds
 * settings from a table entry with one stop bit, and TerminalSettingsText formats them with
 * ToText.
 */
#include "link/LineSettings.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "common/KeloError.h"

namespace kelo {

namespace {
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) parts.push_back(part);
    if (!text.empty() && text.back() == sep) parts.emplace_back();
    return parts;
}

bool AllDigits(const std::string& s) {
    // Seven digits at most keep std::stoi within int range (9999999 at most). Leading zeros pass:
    // "09600" parses as 9600.
    if (s.empty() || s.size() > 7) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}
}  // namespace

const ParityEntry* FindParity(ParityType type) {
    for (const ParityEntry& p : kTerminalParities)
        if (p.type == type) return &p;
    return nullptr;
}

// Only names of equal length are compared, letter by letter in lower case, so "odd" finds "Odd"
// and "od" finds nothing.
const ParityEntry* FindParity(std::string_view name) {
    auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    for (const ParityEntry& p : kTerminalParities) {
        if (p.name.size() != name.size()) continue;
        if (std::equal(name.begin(), name.end(), p.name.begin(),
                       [&](char a, char b) { return lower(a) == lower(b); }))
            return &p;
    }
    return nullptr;
}

std::optional<LineSettings> TerminalLine(int baud, ParityType parity) {
    const ParityEntry* p = FindParity(parity);
    if (!p) return std::nullopt;
    // The data size comes from the table entry and the stop bits are always 1: Even gives {baud,
    // 'E', 7, 1}.
    return LineSettings{baud, p->letter, p->dataBits, 1};
}

std::string TerminalSettingsText(int baud, ParityType parity) {
    auto line = TerminalLine(baud, parity);
    return line ? line->ToText() : std::to_string(baud);
}

double ReplyTimeoutMs(int baud) {
    // Twelve characters of ten bits each is 12000 bit-milliseconds over the baud rate: at 9600
    // that is 1.25 ms, so the wait is 2001.25 ms, and at 300 it is 2040 ms.
    return 12000.0 / baud + 2000.0;
}

// Only the listed rates pass, so 230400 is refused even though termios knows it.
bool IsStandardBaud(int baud) {
    switch (baud) {
        case 50:
        case 75:
        case 110:
        case 134:
        case 150:
        case 200:
        case 300:
        case 600:
        case 1200:
        case 1800:
        case 2400:
        case 4800:
        case 9600:
        case 19200:
        case 38400:
        case 57600:
        case 115200:
            return true;
        default:
            return false;
    }
}

std::string LineSettings::ToText() const {
    return std::to_string(baud) + "," + parity + "," + std::to_string(dataBits) + "," +
           std::to_string(stopBits);
}

std::optional<LineSettings> ParseLineSettings(const std::string& text) {
    auto parts = Split(text, ',');
    if (parts.size() != 4) return std::nullopt;
    LineSettings s;
    if (!AllDigits(parts[0]) || !AllDigits(parts[2]) || !AllDigits(parts[3]) ||
        parts[1].size() != 1)
        return std::nullopt;
    s.baud = std::stoi(parts[0]);
    // The parity letter is upper-cased, so "9600,n,8,1" is accepted and ToText gives it back as
    // "9600,N,8,1".
    s.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
    s.dataBits = std::stoi(parts[2]);
    s.stopBits = std::stoi(parts[3]);
    // The ranges are checked only after all four fields have parsed as numbers, so each refusal
    // here is for a value no line takes rather than for malformed text.
    if (!IsStandardBaud(s.baud)) return std::nullopt;
    if (s.parity != 'N' && s.parity != 'E' && s.parity != 'O' && s.parity != 'M' && s.parity != 'S')
        return std::nullopt;
    if (s.dataBits < 5 || s.dataBits > 8) return std::nullopt;
    if (s.stopBits != 1 && s.stopBits != 2) return std::nullopt;
    return s;
}

LineSettings ParseLineSettingsOrRaise(const std::string& text) {
    auto s = ParseLineSettings(text);
    if (!s) Raise(err::InvalidPropertyValue, "Invalid property value: settings \"" + text + "\"");
    return *s;
}

}  // namespace kelo
