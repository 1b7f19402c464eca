#pragma once
// The time the web console's sessions and login limits count in: seconds
// on a steady clock, so that a test can give its own.

#include <cstdint>
#include <functional>

namespace kelo::web {

using Clock = std::function<int64_t()>;

// std::chrono::steady_clock in seconds.
Clock SteadyClock();

}  // namespace kelo::web
