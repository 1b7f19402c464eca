/*
 * Keeps a double inside int16_t before ToInt16 rounds it: NaN gives 0, and 1e9 gives 32767.
 */
#include "main/Text.h"

#include <cmath>
#include <limits>

namespace kelo::manager {

int16_t ClampedWhole(double value) {
    if (std::isnan(value)) return 0;
    if (value >= std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (value <= std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return ToInt16(value);
}

}  // namespace kelo::manager
