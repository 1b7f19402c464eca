#pragma once
// Tells a receive parity error from the other receive errors. The driver
// marks every byte received in error the same way (ParmrkDecoder), a framing
// error and a break included; where it also counts the errors by kind
// (TIOCGICOUNT), only a rise of the parity count is a parity error. A
// framing error or a break then leaves its byte in the data, where the block
// check rejects the frame and the block can be asked for again. Without
// counts, or when no count moved, every marked byte counts as a parity
// error, the best guess there is.

#include <optional>

namespace kelo::detail {

struct LineErrorCounts {
    int parity = 0;
    int frame = 0;
    int brk = 0;
};

class LineErrorJudge {
  public:
    // A new open of the line: the counts now (none when the driver gives none).
    void Reset(const std::optional<LineErrorCounts>& now) { last_ = now; }
    // Whether `marked` bytes just received include a parity error, given the
    // driver's counts now.
    bool ParityAmong(int marked, const std::optional<LineErrorCounts>& now);

  private:
    std::optional<LineErrorCounts> last_;
};

}  // namespace kelo::detail
