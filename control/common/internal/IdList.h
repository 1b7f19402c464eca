#pragma once
// Lists of terminal numbers as people type them on a command line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::detail {

// A list of terminal numbers such as "0,3,7" or "0-31" or "1,4-6": each
// 0-31, in the order given, each once. Nothing for a malformed list; `why`
// then says what is wrong.
std::optional<std::vector<int>> ParseIdList(std::string_view text, std::string* why = nullptr);

}  // namespace kelo::detail
