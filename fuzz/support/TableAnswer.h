#pragma once
// Runs a table's Refresh on a fresh control whose terminal answers the
// table's query letter with `answer` in a sound frame.

#include <string>

#include "link/Frame.h"
#include "support/MemoryLine.h"

namespace kelo::fuzz {

inline std::string SoundFrame(const std::string& data) {
    return data.empty() ? std::string("\x02\x03\x01") : EncodeFrame(data);
}

// What went out on the line: the query, its acknowledgement, and, when the
// table took the answer whole, the table's own acknowledgement.
inline std::string QueryWithAcks(char letter, bool taken) {
    return Rig::Command(letter) + (taken ? "\x06\x06" : "\x06");
}

}  // namespace kelo::fuzz
