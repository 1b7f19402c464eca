#pragma once
// One destination's outbox driven through its destination: the clockings
// past the cursor in batches, the cursor committed after each batch the
// receiver answered, parked ones kept with the receiver's reason, and the
// first failure ending the push with its reason recorded. A push killed
// between a send and its commit sends that batch again; receivers know it
// by the clockings' ids.

#include <functional>
#include <string>
#include <vector>

#include "collector/ClockingPeople.h"
#include "collector/PushTarget.h"
#include "delivery/Destination.h"
#include "store/StoreBackend.h"

namespace kelo::collector {

struct PushResult {
    std::string destination;
    int64_t delivered = 0;
    int64_t parked = 0;
    std::string error;  // "" when every clocking asked for went or was parked
};

struct PushContext {
    store::StoreBackend& store;
    delivery::Destination& destination;
    const PushTarget& target;
    const ClockingPeople& people;
    std::function<std::string()> now;  // local "yyyy-mm-ddThh:mm:ss"
    // After a batch was answered, before its outcome is committed (tests).
    std::function<void()> afterSend;
};

// The clocking as the destination takes it.
delivery::Clocking ForDelivery(const store::StoredClocking& clocking, const ClockingPeople& people);

// Everything past the cursor, until done or the first failure.
PushResult PushPending(const PushContext& context);

// The parked clockings with these ids (all when empty) sent again: taken
// ones leave the parking, refused ones stay with the new reason. Ids the
// parking does not hold are named in the error.
PushResult RetryParked(const PushContext& context, const std::vector<std::string>& ids);

}  // namespace kelo::collector
