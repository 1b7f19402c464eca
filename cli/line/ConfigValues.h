#pragma once
// The values `kelo config set` accepts, checked before anything is sent:
// the 12-character configuration record holds each property in one
// character or one character pair, and a value that does not fit spills
// into its neighbour or is cut without a word.

#include <optional>
#include <string>
#include <string_view>

namespace kelo::cli {

// The value of property `name` (as the configuration class names it) given
// as `text`: a whole number in the property's range, or one of its names
// (parity none/even/mark/odd, PWDCheck none/company/department/both).
// `cardType` is the MagneticCardType given in the same command, which sets
// the longest IDLength. Raises UsageError naming the property and its range.
int CheckedConfigValue(std::string_view name, std::string_view text,
                       std::optional<int> cardType = std::nullopt);

}  // namespace kelo::cli
