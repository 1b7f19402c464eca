#include "store/TimeOrderMerge.h"

#include <algorithm>

namespace kelo::store {

// Big-endian words of the text's bytes, zero after its end: a text holds no
// zero byte, so the words compare as the texts do, a shorter text that
// begins a longer one first.
TimeOrderMerge::Prefix::Prefix(std::string_view text) : whole(text.size() < sizeof bytes) {
    const size_t n = std::min(text.size(), sizeof bytes);
    for (size_t i = 0; i < n; ++i)
        bytes[i / 8] |= uint64_t{static_cast<unsigned char>(text[i])} << (56 - 8 * (i % 8));
}

int TimeOrderMerge::Compare(const Prefix& a, const Prefix& b, std::string_view textA,
                            std::string_view textB) {
    for (int i = 0; i < 3; ++i)
        if (a.bytes[i] != b.bytes[i]) return a.bytes[i] < b.bytes[i] ? -1 : 1;
    if (a.whole && b.whole) return 0;
    return textA.compare(textB);
}

bool TimeOrderMerge::Later(const Held& a, const Held& b) const {
    if (const int order = Compare(a.timestamp, b.timestamp, slots_[a.slot].row.timestamp,
                                  slots_[b.slot].row.timestamp))
        return order > 0;
    if (a.terminalOrder != b.terminalOrder) return a.terminalOrder > b.terminalOrder;
    if (a.download != b.download) return a.download > b.download;
    return a.position > b.position;
}

void TimeOrderMerge::DownloadBegins(std::string_view first) {
    HandOverBefore(first, false);
}

StoredClocking& TimeOrderMerge::Next() {
    if (free_.empty()) {
        next_ = slots_.size();
        slots_.emplace_back();
    } else {
        next_ = free_.back();
        free_.pop_back();
    }
    return slots_[next_];
}

void TimeOrderMerge::Hold(int64_t terminalOrder) {
    const StoredClocking& c = slots_[next_];
    heap_.push_back({Prefix(c.row.timestamp), terminalOrder, c.download, c.row.position, next_});
    std::push_heap(heap_.begin(), heap_.end(),
                   [this](const Held& a, const Held& b) { return Later(a, b); });
}

void TimeOrderMerge::Finish() {
    HandOverBefore({}, true);
}

void TimeOrderMerge::HandOverBefore(std::string_view limit, bool all) {
    auto later = [this](const Held& a, const Held& b) { return Later(a, b); };
    const Prefix bound(limit);
    while (!heap_.empty() &&
           (all || Compare(heap_.front().timestamp, bound, slots_[heap_.front().slot].row.timestamp,
                           limit) < 0)) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        const size_t slot = heap_.back().slot;
        heap_.pop_back();
        free_.push_back(slot);
        each_(slots_[slot]);
    }
}

}  // namespace kelo::store
