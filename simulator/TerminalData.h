#pragma once
// What the simulated terminal holds, and how each piece looks on the line:
// the 12-character configuration record, the table entries, the stored
// clockings and the record count. Every decoder here answers "would the
// terminal take this?": nothing means the terminal refuses it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/ControlHost.h"
#include "link/LineSettings.h"

namespace kelo::sim {

// The character that follows every table slot and ends every formatted
// record. Nobody on the computer side reads it; a comma keeps traces legible.
constexpr char kSlotEnd = ',';

// Capacities of the terminal's memory.
constexpr size_t kMaxAlarms = 28;
constexpr size_t kMaxDepartments = 16;
constexpr size_t kMaxShifts = 20;
// The count answer has four hexadecimal digits, and the computer reads it as
// a signed 16-bit number: more records than this could not be reported.
constexpr size_t kMaxRecords = 0x7FFF;

// The configuration record. Field names follow the configuration object of
// the control.
struct TerminalConfig {
    int ID = 0;  // 0-31; also the terminal's address
    ParityType Parity = ParityType::Odd;
    int BaudRate = 9600;  // 300, 600, 1200, 2400, 4800 or 9600
    bool Yearkeep = true;
    bool MagneticInput = false;
    int MagneticCardType = 0;  // 0-3
    int IDAddress = 1;         // 1-36
    int IDLength = 10;         // 1 to the card type's maximum
    int DoorOpen = 0;          // 0-255, kept and reported unchanged
    bool DisplayID = true;
    bool StoreIDinASCII = true;
    int PWDCheck = 0;  // bit 0 company code, bit 1 department code

    // The 12-character record as the terminal reports it.
    std::string Encode() const;
    // The record as the terminal takes it; nothing when any field is out of
    // its range (wrong length, a parity other than 0-3, a speed code other
    // than 2-7, a card ID start or length the card type cannot have).
    static std::optional<TerminalConfig> Decode(std::string_view text);
    // Why the fields cannot be stored; empty when they can.
    std::string Problem() const;

    // The line settings the terminal runs with: 8 data bits without parity,
    // else 7 data bits with the parity.
    LineSettings Line() const;

    bool operator==(const TerminalConfig&) const = default;
};

// The baud code of the configuration record: 75 x 2^code baud.
std::optional<int> BaudCode(int baudRate);

struct Alarm {
    int Hour = 0;
    int Minute = 0;
    int Delay = 30;  // seconds, at most 59:59

    // "hhmmMMSS": time of day, then the delay as minutes and seconds.
    std::string Encode() const;
    static std::optional<Alarm> Decode(std::string_view entry);
    bool operator==(const Alarm&) const = default;
};

struct Shift {
    int Hour = 0;
    int Minute = 0;
    bool AutoLock = true;
    int LockKey = 0;  // one digit
    int Delay = 5;    // two digits

    // "hhmm", the automatic-lock flag, the lock key digit, two delay digits.
    std::string Encode() const;
    static std::optional<Shift> Decode(std::string_view entry);
    bool operator==(const Shift&) const = default;
};

// A company or department code: four digits on the line.
std::string EncodeCode(int code);
std::optional<int> DecodeCode(std::string_view entry);

// One stored clocking.
struct Clocking {
    std::string Card;  // card ID digits as read from the card
    int Key = 0;       // function key, 0-9
    int Year = 2000, Month = 1, Day = 1, Hour = 0, Minute = 0;

    bool operator==(const Clocking&) const = default;
};

// Characters the card ID takes in a record: the ID length, grown by one to
// an even number when IDs are not stored as characters (two digits a byte).
int IDFieldWidth(const TerminalConfig& config);
// The record as the current configuration lays it out. The card ID is cut or
// zero-filled on the left to the ID length (the terminal keeps the rightmost
// digits) and, in the packed form, followed by one "0" for the spare half
// byte. With the year: key, century flag ("0" for 19xx, "1" otherwise), yy,
// mm, dd, hh, mm; without: key, the month as one character (48 + month), dd,
// hh, mm. Both end with kSlotEnd.
std::string FormatRecord(const Clocking& record, const TerminalConfig& config);
// A number as the four hexadecimal characters of the count answer ("0" to
// "9", then ":" to "?").
std::string EncodeCount(size_t count);
// A clocking in unformatted form: the card digits, a blank, the key, a blank,
// yyyymmddhhmm and CR LF, as the reader delivered it.
std::string RawClocking(const Clocking& record);

}  // namespace kelo::sim
