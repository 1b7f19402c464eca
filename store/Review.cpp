/*
 * Converts review decisions to and from their stored names and puts the reason a clocking was
 * flagged into words.
 */
#include "store/Review.h"

#include "store/HeldByClock.h"
#include "store/StoreBackend.h"

namespace kelo::store {

const char* ReviewDecisionName(ReviewDecision decision) {
    return decision == ReviewDecision::Keep ? "keep" : "drop";
}

ReviewDecision ParseReviewDecision(std::string_view name) {
    // Any name other than "drop", an empty one included, parses as Keep.
    return name == "drop" ? ReviewDecision::Drop : ReviewDecision::Keep;
}

std::string WhyFlagged(const FlaggedClocking& f) {
    std::string why = "the erase after download " + std::to_string(f.heldDownload) +
                      " has no known outcome and the terminal still began with its records";
    // Rebuilds the held state with the one flagged record and an unknown erase, so
    // WhyClockUndecided can weigh the drift before and after.
    HeldRecords held;
    held.erase = EraseOutcome::Unknown;
    held.records = {f.clocking.row.record};
    held.eraseRequested = f.eraseRequested;
    held.driftSeconds = f.driftBefore;
    const std::string clock = WhyClockUndecided(held, {f.finished, f.driftAfter});
    // Empty for a clocking flagged before the clock was asked.
    return clock.empty() ? why : why + "; " + clock;
}

}  // namespace kelo::store
