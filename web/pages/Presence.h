#pragma once
// Who is in today, from today's clockings: per person holding a card today
// the last in and the last out, and whether they are in now. With key
// meanings, the last counted clocking says it (in and break-in: in; out:
// out; break-out: on a break); in alternate mode the count of the day's
// clockings does (odd: in), a double tap counted once.

#include <string>
#include <vector>

#include "attendance/HoursOptions.h"
#include "attendance/KeyMeanings.h"
#include "store/Clocking.h"
#include "store/People.h"

namespace kelo::web {

enum class Presence { NotClocked, In, OnBreak, Out };

// "not clocked today", "in", "on a break", "out".
const char* PresenceWord(Presence presence);

struct PersonToday {
    std::string employee;  // empty: a card nobody holds today
    std::string name;
    std::string department;
    std::string card;  // the card clocked last (or the first held)
    Presence presence = Presence::NotClocked;
    std::string lastIn;  // "hh:mm:ss"; empty when none today
    std::string lastOut;
    std::string terminal;  // of the last clocking counted
};

// `today` is "yyyy-mm-dd"; `clockings` are today's, in time order. The
// people by department, then name; the cards nobody holds last.
std::vector<PersonToday> WhoIsIn(const std::vector<store::PersonRow>& people,
                                 const std::vector<store::StoredClocking>& clockings,
                                 const attendance::KeyMeanings& keys,
                                 const attendance::HoursOptions& hours, const std::string& today);

}  // namespace kelo::web
