#pragma once
// What the store keeps for handing clockings on to other systems: for each
// destination a cursor in the push order, the clockings it parked with the
// receiver's reason, and how its last pushes went. A clocking takes its
// place in the push order when it may be handed on: a plain one when its
// download is committed (the download's push sequence, given at commit in
// commit order even when collectors commit at once, then its position); a
// possible repeat only when a review keeps it, from the same sequence then.
// So a clocking that becomes deliverable after a cursor was read is always
// after it, one waiting for review is never jumped over, one dropped is
// never handed on, and none comes twice.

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

// A destination's cursor. Before possible repeats waited for review they
// were pushed with the rest: `repeatsSentTo` is how far that went (the
// cursor when the store was brought up to date; {0, 0} for one begun
// since), and a kept clocking stored up to there is not sent again.
struct OutboxCursor {
    OutboxPosition at{};
    OutboxPosition repeatsSentTo{};

    bool operator==(const OutboxCursor&) const = default;
};

struct OutboxClocking {
    OutboxPosition at;
    StoredClocking clocking;  // its id filled in
    // When it could first be handed on: its download's finish, or for a
    // possible repeat when it was kept.
    std::string stored;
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
    OutboxCursor cursor;
    int64_t pending = 0;  // clockings past the cursor, to hand on
    int64_t parked = 0;
    // When the oldest of those became deliverable (see `stored`); "" none.
    std::string oldestPending;
    // Possible repeats no review has decided yet: not pending until kept.
    int64_t waitingForReview = 0;
    std::string lastSuccess;  // the last push that ended without a failure
    std::string lastErrorAt;
    std::string lastError;
    int failuresInARow = 0;
};

}  // namespace kelo::store
