#pragma once
// What the store keeps of a clocking: the record as the terminal delivered
// it, and what the store makes of it (the full date with its year, whether
// that year was inferred, whether it may repeat an earlier download).

#include <cstdint>
#include <string>

namespace kelo::store {

// One record as the terminal delivered it; texts in UTF-8.
struct TerminalRecord {
    std::string card;
    int key = 0;
    std::string date;  // "mm/dd" or "yyyy/mm/dd"
    std::string time;  // "hh:mm"

    bool operator==(const TerminalRecord&) const = default;
};

// A record as a row of the store.
struct ClockingRow {
    int position = 0;  // 1-based, in the download that delivered it
    TerminalRecord record;
    std::string timestamp;  // "yyyy-mm-ddThh:mm:00", terminal wall-clock; "" if unreadable
    bool yearInferred = false;
    bool possibleRepeat = false;
};

// A stored clocking as the reports read it.
struct StoredClocking {
    std::string id;        // stable across backends and migrations (StableId.h)
    std::string terminal;  // the terminal's name
    int terminalNumber = 0;
    int64_t download = 0;
    ClockingRow row;
    std::string timeZone;  // the site's zone name when it was downloaded
};

}  // namespace kelo::store
