#include "store/Review.h"

#include <charconv>

#include "store/HeldByClock.h"
#include "store/StoreBackend.h"

namespace kelo::store {

std::string ClockingIdText(const ClockingId& id) {
    return std::to_string(id.download) + "-" + std::to_string(id.position);
}

std::optional<ClockingId> ParseClockingId(std::string_view text) {
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    ClockingId id;
    auto whole = [](std::string_view digits, auto& value) {
        if (digits.empty() || digits.front() < '0' || digits.front() > '9') return false;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return error == std::errc() && end == digits.data() + digits.size() && value > 0;
    };
    if (!whole(text.substr(0, dash), id.download) || !whole(text.substr(dash + 1), id.position))
        return std::nullopt;
    return id;
}

const char* ReviewDecisionName(ReviewDecision decision) {
    return decision == ReviewDecision::Keep ? "keep" : "drop";
}

ReviewDecision ParseReviewDecision(std::string_view name) {
    return name == "drop" ? ReviewDecision::Drop : ReviewDecision::Keep;
}

std::string WhyFlagged(const FlaggedClocking& f) {
    std::string why = "the erase after download " + std::to_string(f.heldDownload) +
                      " has no known outcome and the terminal still began with its records";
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
