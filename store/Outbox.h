#pragma once
// What the store keeps for handing clockings on to other systems: for each
// destination a cursor in the order downloads were committed, the clockings
// it parked with the receiver's reason, and how its last pushes went. The
// order is the downloads' push sequence (given at commit, in commit order
// even when collectors commit at once), then the position in the download:
// a clocking committed after a cursor was read is always after it.

#include <cstdint>
#include <string>
#include <vector>

#include "store/Clocking.h"
#include "store/Review.h"

namespace kelo::store {

// A place in the push order; {0, 0} is before every clocking.
struct OutboxPosition {
    int64_t sequence = 0;
    int position = 0;

    auto operator<=>(const OutboxPosition&) const = default;
};

struct OutboxClocking {
    OutboxPosition at;
    StoredClocking clocking;  // its id filled in
    std::string stored;       // when its download was committed (the download's finish)
};

struct ParkedClocking {
    OutboxClocking clocking;
    std::string reason;
    std::string parkedAt;
};

// What one push did, committed in one transaction.
struct PushRecord {
    std::string destination;
    // The cursor after the clockings the receiver took or parked; never moves
    // it back. Equal to the old one when nothing moved.
    OutboxPosition cursor;
    std::vector<std::pair<ClockingRef, std::string>> parked;  // with the reason
    std::vector<ClockingRef> unparked;                        // parked ones the receiver now took
    std::string at;                                           // "yyyy-mm-ddThh:mm:ss", local
    std::string error;  // "" when the push ended without a failure
};

struct PushStatus {
    std::string destination;
    OutboxPosition cursor;
    int64_t pending = 0;  // clockings past the cursor
    int64_t parked = 0;
    std::string oldestPending;  // when the first clocking past the cursor was stored; "" none
    std::string lastSuccess;    // the last push that ended without a failure
    std::string lastErrorAt;
    std::string lastError;
    int failuresInARow = 0;
};

}  // namespace kelo::store
