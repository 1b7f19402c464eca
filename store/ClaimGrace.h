#pragma once
// A claim on a terminal that another collector owns is tried again for a
// short while before it is given up: the owner may be going away (a server
// lets go of a dead collector's lock only once it has seen its connection
// close), and two collectors started together should not both give up.

#include <chrono>
#include <thread>

namespace kelo::store {

inline constexpr int kClaimGraceMs = 2000;

// True as soon as `attempt` is; false when it was not within the grace.
template <typename Attempt>
bool ClaimWithinGrace(Attempt attempt) {
    constexpr int kPollMs = 50;
    for (int waited = 0;; waited += kPollMs) {
        if (attempt()) return true;
        if (waited >= kClaimGraceMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

}  // namespace kelo::store
