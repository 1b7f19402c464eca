#pragma once
// Every record a terminal holds, block by block. Whoever drives the download
// decides whether a failed block is asked for again and whether to go on
// after each block: the collector retries a set number of times, an
// operator answers a question or breaks off. Kept to one function so that a
// download call of the library can take its place.

#include <functional>
#include <string>
#include <vector>

#include "store/Clocking.h"

namespace kelo {
class ColRecord;
}

namespace kelo::collector {

struct BlockHooks {
    // Whether to ask for block `block` again after its `failures`th failure.
    std::function<bool(int block, int failures)> retry;
    // After block `block` arrived, with `received` records in all so far;
    // false breaks the download off.
    std::function<bool(int block, int received)> afterBlock;
};

struct DownloadedRecords {
    std::vector<store::TerminalRecord> records;  // in the terminal's order
    bool complete = false;                       // the terminal reported the end
    bool broken = false;                         // `afterBlock` broke it off
    std::string failure;                         // which block kept failing
};

DownloadedRecords DownloadAllRecords(ColRecord& records, const BlockHooks& hooks);

}  // namespace kelo::collector
