#pragma once
// One clocking as every output that carries clockings writes it: `kelo
// records --format csv|json` (a download, straight from the terminal) and
// `kelo export` (the store). One set of keys in one order, one meaning of
// each, one timestamp form; an output leaves out the keys it does not know
// (a download knows no terminal name, no repeat, no zone and no id). The README's
// table "One clocking, one schema" says the same to the reader.
//
//   timestamp        yyyy-mm-ddThh:mm:ss, the terminal's wall-clock time (ISO
//                    8601 without an offset); empty (null) when the
//                    terminal's date and time are not one
//   terminal         the terminal's name, its identity in the store (store)
//   number           its number on its line, 0-31
//   card, key        the card ID and the function key
//   terminal_date    the date and time as the terminal sent them
//   terminal_time
//   year_inferred    1 (true) when the date carried no year and was given one
//   possible_repeat  1 (true) when it may be a clocking stored before (store)
//   time_zone        the site's zone the times are in (store)
//   employee         the employee number of the card's holder on the
//                    clocking's day; empty when nobody held it (store)
//   name             the holder's name; "unknown" when nobody held it (store)
//   id               the clocking's stable id, its download's and its place
//                    in it: what a receiver knows it again by (store)
//
// CSV is RFC 4180 with a header line and CR LF; a cell that a spreadsheet
// would run as a formula gets a leading apostrophe. JSON is JSON Lines, one
// object per line, every text as Unicode.

#include <optional>
#include <string>

namespace kelo::cli {

// Which keys an output carries.
enum class ClockingSource {
    Download,  // no terminal, possible_repeat, time_zone, employee, name, id
    Store,     // all of them
};

struct ClockingFields {
    std::string timestamp;  // "" when there is none
    std::string terminal;   // the name (Store)
    int number = 0;
    std::string card;
    int key = 0;
    std::string date;  // as the terminal sent it
    std::string time;
    bool yearInferred = false;
    bool possibleRepeat = false;  // Store
    std::string timeZone;         // Store
    std::string employee;         // Store
    std::string name;             // Store
    std::string id;               // Store
};

// The header line, with its line ending.
std::string ClockingCsvHeader(ClockingSource source);
// One clocking as a line, with its line ending: CR LF for CSV, LF for JSON.
// CSV writes the texts' bytes as they are; JSON reads them as UTF-8, a byte
// that is not part of valid UTF-8 as the character of its value.
std::string ClockingCsvLine(ClockingSource source, const ClockingFields& clocking);
// The same onto the end of `out`: an export writes millions, a block at a
// time.
void AppendClockingCsvLine(ClockingSource source, const ClockingFields& clocking, std::string& out);
std::string ClockingJsonLine(ClockingSource source, const ClockingFields& clocking);

}  // namespace kelo::cli
