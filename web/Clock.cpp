/*
 * Supplies the real clock: whole seconds since the steady clock's epoch, truncated by
 * duration_cast.
 */
#include "web/Clock.h"

#include <chrono>

namespace kelo::web {

Clock SteadyClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
}

}  // namespace kelo::web
