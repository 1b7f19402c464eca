#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelo::detail {

// The plain decimal form of `value`, with leading zeros up to `width`
// characters. A form that is already that long or longer (a minus sign
// counts) is kept whole: the tables send such values unchanged.
std::string ZeroPadded(int64_t value, size_t width);

}  // namespace kelo::detail
