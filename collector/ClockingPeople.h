#pragma once
// Who a clocking belongs to and what its key means, for what the push adds
// to it: the employee number and name of the card's holder on the
// clocking's day (the store's people), and IN or OUT from the site's key
// meanings ([keys]): in and break-in are IN, out and break-out are OUT. An
// ignored key, and every key of a site whose clockings alternate (no key
// pressed), go without: only the working day's order could tell those.

#include <string>

#include "attendance/CardHolders.h"
#include "attendance/KeyMeanings.h"
#include "delivery/Clocking.h"
#include "store/StoreBackend.h"

namespace kelo::collector {

struct PersonOfClocking {
    std::string employee;  // "" when the card is nobody's
    std::string name;      // "" when the card is nobody's
    delivery::LogType logType = delivery::LogType::Unknown;
};

class ClockingPeople {
  public:
    // Every card nobody's, every key without meaning.
    ClockingPeople() = default;
    ClockingPeople(attendance::CardHolders holders, const attendance::KeyMeanings& keys);

    PersonOfClocking Find(const store::StoredClocking& clocking) const;

  private:
    attendance::CardHolders holders_;
    attendance::KeyMeanings keys_;
};

// The store's people with the configuration's key meanings. Raises
// StoreError.
ClockingPeople PeopleOf(store::StoreBackend& store, const attendance::KeyMeanings& keys);

}  // namespace kelo::collector
