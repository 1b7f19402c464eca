#pragma once
// Whether an erase whose outcome is unknown is proved not to have happened
// by the terminal's own clock.
//
// After an erase the terminal holds only clockings made after it, stamped
// by its clock. While that clock runs steadily, its offset from the
// computer's stays between the offsets read at the two downloads (it
// drifts slowly from one to the other), or near zero where the collector
// set it right after the erase (and then it is near zero at the next
// download as well). A post-erase clocking is then stamped
// within a window: from the erase, as the terminal's clock showed it, to
// the next download's end, as it shows it. One record of the held run
// stamped outside that window cannot have been made after the erase, so
// the erase did not happen, and the whole held run is what the terminal
// still holds: the records are recognised, not stored again.
//
// Nothing is decided when the clock may have moved otherwise (a power cut
// that reset it, a jump, someone setting it by hand): the offsets read at
// the two downloads must both be known and close. A clock moved back and
// then forward again to where it was, both between the two downloads, would
// still go unseen: then the new clockings must also repeat the held run
// card for card, key for key and minute for minute, in order.

#include <cstdint>
#include <optional>
#include <string>

#include "store/StoreBackend.h"

namespace kelo::store {

// The offsets read at the two downloads may differ by this much and still
// count as one steadily running clock: half a minute, a day's drift of the
// worst terminal clock expected, while a power cut moves it by a minute at
// the least and a reset by years.
inline constexpr int kSteadyClockSeconds = 30;

// Added on both sides of the window. Every offset is read in whole seconds
// on both clocks (an error of up to two seconds), a reply may be late by a
// second or so, the collector's setting lands within two seconds, and a
// clock's rate wanders a little with temperature: under fifteen seconds in
// all, taken four times over.
inline constexpr int kClockMarginSeconds = 60;

// The terminal's clock at the download that follows the held one.
struct ClockAtDownload {
    std::string finished;             // "yyyy-mm-ddThh:mm:ss", the computer's
    std::optional<int> driftSeconds;  // terminal clock minus computer clock
};

// For held records whose erase outcome is Unknown and which the new
// download begins with.
bool HeldByClock(const HeldRecords& held, const ClockAtDownload& next);
// Why the clock leaves it undecided, in words; "" when it decides.
std::string WhyClockUndecided(const HeldRecords& held, const ClockAtDownload& next);

}  // namespace kelo::store
