#pragma once
// A push to each destination of the configuration, as `kelo push --once`
// and the collect service after each round run it: the destination made
// from its table (its secret and certificate files read then), the outbox
// pushed, and what came of it. A destination that cannot be made is a
// failed push, recorded as its last error like any other.

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "collector/ClockingPeople.h"
#include "collector/PushTarget.h"
#include "collector/Pusher.h"
#include "store/StoreBackend.h"

namespace kelo::collector {

struct DestinationPush {
    PushResult result;
    store::PushStatus status;  // after the push
};

struct PushHooks {
    std::function<void()> afterSend;  // see PushContext
};

// `retryIds` given: the parked clockings with those ids (all when empty) of
// the one target are sent again instead. Raises StoreError.
DestinationPush PushTo(store::StoreBackend& store, const PushTarget& target,
                       const ClockingPeople& people, const PushHooks& hooks,
                       const std::vector<std::string>* retryIds = nullptr);

// The service's waits between failing pushes of a destination, kept in its
// memory: doubling from 10 s up to 15 minutes, with jitter. A restart tries
// at once, which a restart is usually for.
class PushBackoff {
  public:
    // Whether the destination may be pushed to at `nowMs` (a monotonic clock).
    bool Due(const std::string& name, int64_t nowMs) const;
    void Note(const std::string& name, bool failed, int64_t nowMs);

  private:
    struct State {
        unsigned failures = 0;
        int64_t notBefore = 0;
    };
    std::map<std::string, State> states_;
    std::mt19937_64 random_{std::random_device{}()};
};

}  // namespace kelo::collector
