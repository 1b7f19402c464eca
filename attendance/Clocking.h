#pragma once
// One clocking as the hours computation takes it: what a reader of the
// store maps each stored clocking into.

#include <cstdint>
#include <string>
#include <string_view>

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

// A clocking as the computation reads it while it is added: the reader's
// own texts, seen in place (a month of a site is some 180 000 clockings,
// each copied once more otherwise).
struct ClockingView {
    std::string_view timestamp;
    std::string_view timeZone;
    std::string_view card;
    int key = 0;
    std::string_view terminal;
    std::string_view id;
    bool possibleRepeat = false;

    ClockingView() = default;
    // Implicit: a clocking can be given wherever its view is taken.
    ClockingView(const Clocking& c)  // NOLINT(google-explicit-constructor)
        : timestamp(c.timestamp),
          timeZone(c.timeZone),
          card(c.card),
          key(c.key),
          terminal(c.terminal),
          id(c.id),
          possibleRepeat(c.possibleRepeat) {}
};

}  // namespace kelo::attendance
