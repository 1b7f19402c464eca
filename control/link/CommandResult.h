#pragma once

#include <cstdint>
#include <string>

#include "KeloCtrlExport.h"

namespace kelo {

// Result codes of an exchange, as held in the control's ErrorCode.
namespace code {
constexpr int32_t Ok = 0;
constexpr int32_t TimedOut = 1;
constexpr int32_t ParityError = 2;
constexpr int32_t Refused = 4;
constexpr int32_t BadFrame = 5;  // also: an argument the operation cannot use
}  // namespace code

// What one exchange with the terminal gave back.
struct CommandResult {
    bool Success = false;
    int32_t Code = 0;
    std::string Answer;  // frame data on success; what arrived on a failed wait
    bool EndOfData = false;

    bool operator==(const CommandResult&) const = default;
};

// A short English name of a result code ("time-out", "parity error", ...).
KELO_API const char* ResultCodeName(int32_t code);

}  // namespace kelo
