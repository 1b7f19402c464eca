#pragma once
// How long an outbox waits before it tries a destination again after
// failures in a row: doubling from `first` up to `cap`, with jitter so that
// many sites whose receiver came back at once do not all return together.
// Half of each wait is fixed, half drawn at random ("equal jitter"): the
// wait never falls below half the doubled delay.

#include <chrono>
#include <random>

namespace kelo::delivery {

struct BackoffPolicy {
    std::chrono::milliseconds first{std::chrono::seconds(10)};
    std::chrono::milliseconds cap{std::chrono::minutes(15)};
};

// The wait after `failures` failures in a row (none after none). `unit` is
// a random draw in [0, 1); values outside are clamped.
std::chrono::milliseconds BackoffDelay(const BackoffPolicy& policy, unsigned failures, double unit);

// The same with the draw taken from `random` (seed it in tests).
template <std::uniform_random_bit_generator Random>
std::chrono::milliseconds BackoffDelay(const BackoffPolicy& policy, unsigned failures,
                                       Random& random) {
    return BackoffDelay(policy, failures, std::uniform_real_distribution<double>(0, 1)(random));
}

}  // namespace kelo::delivery
