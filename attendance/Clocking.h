#pragma once
// One clocking as the hours computation takes it: what a reader of the
// store maps each stored clocking into.

#include <cstdint>
#include <string>

namespace kelo::attendance {

struct Clocking {
    std::string timestamp;  // "yyyy-mm-ddThh:mm:ss", the terminal's wall clock
    std::string timeZone;   // the zone that wall clock kept ("Europe/Berlin")
    std::string card;
    int key = 0;
    std::string terminal;
    std::string id;               // the store's id: names the clocking in exceptions and reviews
    bool possibleRepeat = false;  // may double an earlier download's clocking
};

}  // namespace kelo::attendance
