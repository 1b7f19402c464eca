/*
 * Left-pads a decimal form with zeros to a minimum width: 7 at width 2 becomes "07".
 */
#include "tables/internal/Digits.h"

#include "common/Conversions.h"

namespace kelo::detail {

std::string ZeroPadded(int64_t value, size_t width) {
    std::string digits = PlainDecimal(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

}  // namespace kelo::detail
