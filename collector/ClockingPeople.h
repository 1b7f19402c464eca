#pragma once
// Who a clocking belongs to and what its key means, for what the push adds
// to it: the employee number and name from the people table (by card and
// date), and IN or OUT from the site's key meanings. Until the store keeps
// people and key meanings, NoPeople answers unknown for everyone and the
// destination's log_type_by_key gives IN and OUT.

#include <string>

#include "delivery/Clocking.h"
#include "store/StoreBackend.h"

namespace kelo::collector {

struct PersonOfClocking {
    std::string employee;  // "" when the card is nobody's
    std::string name;
    delivery::LogType logType = delivery::LogType::Unknown;
};

class ClockingPeople {
  public:
    virtual ~ClockingPeople() = default;
    virtual PersonOfClocking Find(const store::StoredClocking& clocking) const = 0;
};

class NoPeople : public ClockingPeople {
  public:
    PersonOfClocking Find(const store::StoredClocking&) const override { return {}; }
};

}  // namespace kelo::collector
