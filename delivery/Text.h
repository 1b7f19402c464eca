#pragma once
// Text that crosses into files and messages: invalid UTF-8 made visible
// rather than passed on, and a receiver's answer cut to a readable line.

#include <string>
#include <string_view>

namespace kelo::delivery {

// `text` with each byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// What a receiver said, fit for a reason or an error text: valid UTF-8,
// markup tags dropped, control characters and runs of blanks made one
// space, at most `limit` bytes (cut at a character boundary, "..." added).
std::string Excerpt(std::string_view text, size_t limit = 300);

}  // namespace kelo::delivery
