#pragma once
// Delivery in pieces of at most a destination's batch, in order, stopping
// at the first piece with a clocking that must be sent again: the ones after
// it are not sent, so the receiver sees clockings in the outbox's order.

#include <algorithm>
#include <span>
#include <vector>

#include "delivery/Clocking.h"
#include "delivery/Outcome.h"

namespace kelo::delivery {

// Makes every outcome after the first Retry a Retry (nothing may pass a
// clocking still to come) and fills `outcomes` up to `count` with Retry for
// the clockings not sent.
void HoldBackAfterRetry(std::vector<Outcome>& outcomes, std::size_t count);

// `send` takes a span of at most `piece` clockings and returns an outcome
// for each.
template <class SendPiece>
std::vector<Outcome> DeliverInPieces(std::span<const Clocking> clockings, std::size_t piece,
                                     SendPiece&& send) {
    std::vector<Outcome> outcomes;
    outcomes.reserve(clockings.size());
    while (outcomes.size() < clockings.size()) {
        const auto part =
            clockings.subspan(outcomes.size(), std::min(piece, clockings.size() - outcomes.size()));
        std::vector<Outcome> got = send(part);
        const bool again = std::any_of(
            got.begin(), got.end(), [](const Outcome& o) { return o.kind == OutcomeKind::Retry; });
        outcomes.insert(outcomes.end(), std::make_move_iterator(got.begin()),
                        std::make_move_iterator(got.end()));
        if (again) break;
    }
    HoldBackAfterRetry(outcomes, clockings.size());
    return outcomes;
}

}  // namespace kelo::delivery
