#pragma once
// A person's decisions on possible repeats: a flagged clocking is kept (a
// clocking of its own after all) or dropped (the repeat it may be). The
// store keeps every decision with who made it and when, and deletes
// nothing: a later decision on the same clocking is added, and the latest
// counts. A dropped clocking leaves the exports and reports; a kept one
// is a plain clocking there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/Clocking.h"
#include "store/StableId.h"

namespace kelo::store {

// A clocking's row in this store: its download's number and its place
// there. The store's own reference; people and other programs name a
// clocking by its id (StableId.h).
struct ClockingRef {
    int64_t download = 0;
    int position = 0;
    bool operator==(const ClockingRef&) const = default;
};

enum class ReviewDecision { Keep, Drop };
const char* ReviewDecisionName(ReviewDecision decision);    // "keep", "drop"
ReviewDecision ParseReviewDecision(std::string_view name);  // as the store keeps it

struct Review {
    ClockingId clocking;  // its id, as export, push and review list give it
    ReviewDecision decision = ReviewDecision::Keep;
    std::string by;       // the name given, or the account's
    std::string account;  // the operating system's user who recorded it
    std::string at;       // the computer's local time, "yyyy-mm-ddThh:mm:ss"
};

// A clocking stored as a possible repeat, with what the store knew when it
// was flagged and the latest decision on it.
struct FlaggedClocking {
    StoredClocking clocking;
    // The download before it, whose erase had no known outcome.
    int64_t heldDownload = 0;
    std::string eraseRequested;
    std::optional<int> driftBefore;
    // Its own download.
    std::string finished;
    std::optional<int> driftAfter;
    std::optional<Review> latest;
};

// Why it was flagged, in words.
std::string WhyFlagged(const FlaggedClocking& flagged);

}  // namespace kelo::store
