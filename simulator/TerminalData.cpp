/*
 * Converts the terminal's data to and from the character forms used on the line. Covered forms are
 * the 12-character configuration record, the alarm, shift and code table entries, the stored
 * clocking records and the record count. Numbers travel either as decimal digits or as "half byte"
 * characters, 48 plus a value 0-15, so 10 to 15 appear as ":" to "?". Each decoder first checks
 * the length and the character set. The configuration decoder then also runs Problem(), so a
 * decoded record always passes the same checks as one set directly.
 */
#include "simulator/TerminalData.h"

#include <cstdio>

#include "config/clsConfig.h"

namespace kelo::sim {

namespace {

// A value 0-255 as two characters 48 + high half, 48 + low half.
std::string Pair(int value) {
    // Example: 53 gives 53/16 = 3 and 53%16 = 5, so "35". Only 0-255 gives two characters in "0"
    // to "?".
    return {static_cast<char>(48 + value / 16), static_cast<char>(48 + value % 16)};
}

// One "half byte" character ("0" to "?"); nothing for any other.
std::optional<int> Half(char c) {
    if (c < '0' || c > '?') return std::nullopt;
    return c - '0';
}

// Reads exactly the first two characters; callers pass a two-character substring.
std::optional<int> PairValue(std::string_view two) {
    auto hi = Half(two[0]);
    auto lo = Half(two[1]);
    if (!hi || !lo) return std::nullopt;
    return *hi * 16 + *lo;
}

// Decimal digits only, as a number; nothing for anything else.
std::optional<int> Digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string TwoDigits(int value) {
    char buf[8];
    // Only the last two decimal digits are kept, so a year of 1999 becomes "99".
    std::snprintf(buf, sizeof buf, "%02d", value % 100);
    return buf;
}

}  // namespace

// Tries codes 2 to 7, so only 300, 600, 1200, 2400, 4800 and 9600 have a code. Example: 2400 is 75
// << 5, giving code 5.
std::optional<int> BaudCode(int baudRate) {
    for (int code = 2; code <= 7; ++code)
        if (75 << code == baudRate) return code;
    return std::nullopt;
}

std::string TerminalConfig::Problem() const {
    // Checks run in order, and only the first failure is reported.
    if (ID < 0 || ID > 31) return "terminal number outside 0-31";
    if (Parity != ParityType::None && Parity != ParityType::Even && Parity != ParityType::Mark &&
        Parity != ParityType::Odd)
        return "no such parity";
    if (!BaudCode(BaudRate)) return "speed outside 300-9600";
    // A card type is judged valid by MaxIDLength giving a nonzero maximum. The ID length check
    // below relies on this having passed first.
    if (MaxIDLength(MagneticCardType) == 0) return "card type outside 0-3";
    if (IDAddress < 1 || IDAddress > 36) return "card ID start outside 1-36";
    if (IDLength < 1 || IDLength > MaxIDLength(MagneticCardType))
        return "card ID length too long for the card type";
    if (DoorOpen < 0 || DoorOpen > 255) return "door-open value outside 0-255";
    if (PWDCheck < 0 || PWDCheck > 3) return "code check outside 0-3";
    return {};
}

// Example with the defaults: ID 0 gives Pair(48) = "30". 9600 baud gives "7". Yearkeep alone gives
// "1". DisplayID plus StoreIDinASCII gives 4+8 = 12, that is "<". The rest follows as "01", "0:"
// and "00".
std::string TerminalConfig::Encode() const {
    std::string text = Pair(ID + 48);
    text += static_cast<char>('0' + static_cast<int>(Parity));
    // A speed without a code is written as 7 (9600), so Encode never fails.
    text += static_cast<char>('0' + BaudCode(BaudRate).value_or(7));
    text +=
        static_cast<char>(48 + MagneticCardType * 4 + (MagneticInput ? 2 : 0) + (Yearkeep ? 1 : 0));
    text += static_cast<char>(48 + PWDCheck + (DisplayID ? 4 : 0) + (StoreIDinASCII ? 8 : 0));
    text += Pair(IDAddress);
    text += Pair(IDLength);
    text += Pair(DoorOpen);
    return text;
}

// Parity and speed characters are checked here because they are used raw. The other fields are
// range-checked by Problem() at the end, which refuses, for example, an ID pair below 48.
std::optional<TerminalConfig> TerminalConfig::Decode(std::string_view text) {
    if (text.size() != 12) return std::nullopt;
    TerminalConfig c;
    auto id = PairValue(text.substr(0, 2));
    auto card = Half(text[4]);
    auto flags = Half(text[5]);
    auto start = PairValue(text.substr(6, 2));
    auto length = PairValue(text.substr(8, 2));
    auto door = PairValue(text.substr(10, 2));
    if (!id || !card || !flags || !start || !length || !door) return std::nullopt;
    if (text[2] < '0' || text[2] > '3' || text[3] < '2' || text[3] > '7') return std::nullopt;
    c.ID = *id - 48;
    c.Parity = static_cast<ParityType>(text[2] - '0');
    c.BaudRate = 75 << (text[3] - '0');
    c.Yearkeep = (*card & 1) != 0;
    c.MagneticInput = (*card & 2) != 0;
    c.MagneticCardType = *card / 4;
    c.PWDCheck = *flags % 4;
    c.DisplayID = (*flags & 4) != 0;
    c.StoreIDinASCII = (*flags & 8) != 0;
    c.IDAddress = *start;
    c.IDLength = *length;
    c.DoorOpen = *door;
    if (!c.Problem().empty()) return std::nullopt;
    return c;
}

// When TerminalLine gives no settings for this speed and parity, a default LineSettings with only
// the speed set is used.
LineSettings TerminalConfig::Line() const {
    LineSettings none;
    none.baud = BaudRate;
    return TerminalLine(BaudRate, Parity).value_or(none);
}

std::string Alarm::Encode() const {
    // Example: 07:45 with a 90-second delay gives "07450130".
    return TwoDigits(Hour) + TwoDigits(Minute) + TwoDigits(Delay / 60) + TwoDigits(Delay % 60);
}

std::optional<Alarm> Alarm::Decode(std::string_view entry) {
    if (entry.size() != 8) return std::nullopt;
    auto h = Digits(entry.substr(0, 2));
    auto m = Digits(entry.substr(2, 2));
    auto dm = Digits(entry.substr(4, 2));
    auto ds = Digits(entry.substr(6, 2));
    // Each delay part is limited to 59, so the delay tops out at 59:59 (3599 seconds).
    if (!h || !m || !dm || !ds || *h > 23 || *m > 59 || *dm > 59 || *ds > 59) return std::nullopt;
    return Alarm{*h, *m, *dm * 60 + *ds};
}

std::string Shift::Encode() const {
    // LockKey keeps only its last digit, and Delay its last two.
    return TwoDigits(Hour) + TwoDigits(Minute) + (AutoLock ? "1" : "0") +
           static_cast<char>('0' + LockKey % 10) + TwoDigits(Delay);
}

std::optional<Shift> Shift::Decode(std::string_view entry) {
    if (entry.size() != 8) return std::nullopt;
    auto h = Digits(entry.substr(0, 2));
    auto m = Digits(entry.substr(2, 2));
    auto key = Digits(entry.substr(5, 1));
    auto delay = Digits(entry.substr(6, 2));
    // Unlike the alarm, the delay may be any two digits (00-99).
    if (!h || !m || !key || !delay || *h > 23 || *m > 59) return std::nullopt;
    if (entry[4] != '0' && entry[4] != '1') return std::nullopt;
    return Shift{*h, *m, entry[4] == '1', *key, *delay};
}

std::string EncodeCode(int code) {
    char buf[8];
    // Codes above 9999 keep only their last four digits.
    std::snprintf(buf, sizeof buf, "%04d", code % 10000);
    return buf;
}

std::optional<int> DecodeCode(std::string_view entry) {
    if (entry.size() != 4) return std::nullopt;
    return Digits(entry);
}

int IDFieldWidth(const TerminalConfig& config) {
    int width = config.IDLength;
    // In packed form two digits share a byte, so an odd length such as 7 takes 8 characters.
    if (!config.StoreIDinASCII && width % 2 == 1) ++width;
    return width;
}

std::string FormatRecord(const Clocking& r, const TerminalConfig& config) {
    const size_t len = static_cast<size_t>(config.IDLength);
    // Example with ID length 6: card "12345678" gives "345678", and card "42" gives "000042".
    std::string id = r.Card.size() >= len ? r.Card.substr(r.Card.size() - len)
                                          : std::string(len - r.Card.size(), '0') + r.Card;
    // Adds the spare "0" on the right in packed form; otherwise the width equals the length and
    // nothing changes.
    id.resize(static_cast<size_t>(IDFieldWidth(config)), '0');
    std::string rec = id;
    rec += static_cast<char>('0' + r.Key % 10);
    if (config.Yearkeep) {
        rec += r.Year < 2000 ? '0' : '1';
        rec += TwoDigits(r.Year);
        rec += TwoDigits(r.Month);
    } else {
        // Without the year the month is one half-byte character, so October to December appear as
        // ":" to "<".
        rec += static_cast<char>(48 + r.Month);
    }
    rec += TwoDigits(r.Day) + TwoDigits(r.Hour) + TwoDigits(r.Minute);
    rec += kSlotEnd;
    return rec;
}

std::string EncodeCount(size_t count) {
    // Keeps only the low 16 bits, from most to least significant. Example: 300 = 0x12C gives
    // "012<".
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i) {
        text[static_cast<size_t>(i)] = static_cast<char>('0' + count % 16);
        count /= 16;
    }
    return text;
}

std::string RawClocking(const Clocking& r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %d %04d%02d%02d%02d%02d\r\n", r.Key, r.Year, r.Month, r.Day,
                  r.Hour, r.Minute);
    return r.Card + buf;
}

}  // namespace kelo::sim
