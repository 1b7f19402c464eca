#pragma once
// Every record a terminal holds, block by block, asking for a failed block
// again up to `retries` times. Kept to one function so that a download call
// of the library can take its place.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Clocking.h"

namespace kelo {
class ColRecord;
}

namespace kelo::store {

// The records in the terminal's order, or nothing when a block kept failing
// (`failure` then says which). `onBlock` runs after each block arrived.
std::optional<std::vector<TerminalRecord>> DownloadAllRecords(
    ColRecord& records, int retries, const std::function<void(int block)>& onBlock,
    std::string* failure);

}  // namespace kelo::store
