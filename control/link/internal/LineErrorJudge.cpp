#include "link/internal/LineErrorJudge.h"

namespace kelo::detail {

bool LineErrorJudge::ParityAmong(int marked, const std::optional<LineErrorCounts>& now) {
    if (marked <= 0) return false;
    if (!now || !last_) {
        // Nothing to compare with: the old guess.
        last_ = now;
        return true;
    }
    const LineErrorCounts before = *last_;
    last_ = now;
    if (now->parity != before.parity) return true;
    // Marked bytes while no count moved: the driver marks but does not count
    // (or counts elsewhere), so the counts tell nothing.
    return now->frame == before.frame && now->brk == before.brk;
}

}  // namespace kelo::detail
