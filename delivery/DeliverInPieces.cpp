/*
 * Applies the order rule after piecewise delivery. Every outcome behind the first Retry becomes
 * Retry, with a reason naming the earlier one, and the list is padded to one outcome per clocking.
 */
#include "delivery/DeliverInPieces.h"

namespace kelo::delivery {

void HoldBackAfterRetry(std::vector<Outcome>& outcomes, std::size_t count) {
    const auto first = std::find_if(outcomes.begin(), outcomes.end(),
                                    [](const Outcome& o) { return o.kind == OutcomeKind::Retry; });
    if (first == outcomes.end()) return;
    const std::string reason = "not sent: an earlier clocking goes first (" + first->reason + ")";
    for (auto later = first + 1; later != outcomes.end(); ++later)
        if (later->kind != OutcomeKind::Retry) *later = Outcome::Retry(reason);
    // Example: with count 5 and 2 outcomes, the second being Retry, three Retry outcomes carrying
    // the same reason are appended.
    outcomes.resize(count, Outcome::Retry(reason));
}

}  // namespace kelo::delivery
