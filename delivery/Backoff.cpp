#include "delivery/Backoff.h"

#include <algorithm>

namespace kelo::delivery {

std::chrono::milliseconds BackoffDelay(const BackoffPolicy& policy, unsigned failures,
                                       double unit) {
    if (failures == 0) return std::chrono::milliseconds(0);
    const double cap = static_cast<double>(std::max(policy.cap.count(), int64_t{0}));
    const double first =
        std::min(static_cast<double>(std::max(policy.first.count(), int64_t{0})), cap);
    // Doubled only until the cap is reached, so a long outage's count of
    // failures costs nothing and overflows nothing.
    double doubled = first;
    for (unsigned i = 1; i < failures && doubled > 0 && doubled < cap; ++i) doubled *= 2;
    const double base = std::min(doubled, cap);
    // The draw may come back as exactly 1 from some generators.
    const double draw = std::clamp(unit, 0.0, 1.0);
    const double wait = base / 2 + draw * (base / 2);
    return std::chrono::milliseconds(static_cast<int64_t>(std::min(wait, cap)));
}

}  // namespace kelo::delivery
