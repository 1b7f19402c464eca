#include "store/TimeOrderMerge.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace kelo::store {

int64_t TimeOrderMerge::NumberOf(std::string_view t) {
    static constexpr size_t kDigits[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
        t[16] != ':')
        return kNoNumber;
    int64_t number = 0;
    for (const size_t i : kDigits) {
        const unsigned digit = static_cast<unsigned char>(t[i]) - unsigned{'0'};
        if (digit > 9) return kNoNumber;
        number = number * 10 + digit;
    }
    return number;
}

bool TimeOrderMerge::Earlier(const Held& a, const Held& b) const {
    if (a.timestamp != kNoNumber && b.timestamp != kNoNumber) {
        if (a.timestamp != b.timestamp) return a.timestamp < b.timestamp;
    } else if (const int order =
                   slots_[a.slot].row.timestamp.compare(slots_[b.slot].row.timestamp)) {
        return order < 0;
    }
    if (a.terminalOrder != b.terminalOrder) return a.terminalOrder < b.terminalOrder;
    if (a.download != b.download) return a.download < b.download;
    return a.position < b.position;
}

void TimeOrderMerge::DownloadBegins(std::string_view earliest) {
    HandOverBefore(earliest, false);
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
    const Held held{NumberOf(c.row.timestamp), c.download, static_cast<int32_t>(terminalOrder),
                    c.row.position, next_};
    // A clocking earlier than the one before it begins a run of its own;
    // the earliest of them all begins one.
    if (arriving_.empty() || Earlier(held, arriving_.back())) {
        if (arriving_.empty() || Earlier(held, earliestArriving_)) earliestArriving_ = held;
        runs_.push_back(arriving_.size());
    }
    arriving_.push_back(held);
}

void TimeOrderMerge::Settle() {
    auto earlier = [this](const Held& a, const Held& b) { return Earlier(a, b); };
    // The runs one after another, those held first, merged two by two
    // until one is left: a download's clockings are one run nearly always,
    // so this costs less than sorting them all.
    const size_t heldCount = held_.size() - first_;
    merged_.assign(held_.begin() + static_cast<std::ptrdiff_t>(first_), held_.end());
    merged_.insert(merged_.end(), arriving_.begin(), arriving_.end());
    bounds_.assign(1, 0);
    for (const size_t start : runs_)
        if (heldCount + start > 0) bounds_.push_back(heldCount + start);
    bounds_.push_back(merged_.size());
    std::vector<Held>* from = &merged_;
    std::vector<Held>* to = &held_;
    auto at = [](std::vector<Held>& v, size_t i) {
        return v.begin() + static_cast<std::ptrdiff_t>(i);
    };
    while (bounds_.size() > 2) {
        to->clear();
        // Each merged pair's end is written over bounds already read.
        size_t runs = 1, i = 0;
        for (; i + 2 < bounds_.size(); i += 2) {
            std::merge(at(*from, bounds_[i]), at(*from, bounds_[i + 1]), at(*from, bounds_[i + 1]),
                       at(*from, bounds_[i + 2]), std::back_inserter(*to), earlier);
            bounds_[runs++] = to->size();
        }
        if (i + 1 < bounds_.size()) {
            to->insert(to->end(), at(*from, bounds_[i]), at(*from, bounds_[i + 1]));
            bounds_[runs++] = to->size();
        }
        bounds_.resize(runs);
        std::swap(from, to);
    }
    if (from != &held_) held_.swap(*from);
    first_ = 0;
    arriving_.clear();
    runs_.clear();
}

void TimeOrderMerge::Finish() {
    HandOverBefore({}, true);
}

void TimeOrderMerge::HandOverBefore(std::string_view limit, bool all) {
    const int64_t bound = NumberOf(limit);
    auto before = [&](const Held& h) {
        if (bound != kNoNumber && h.timestamp != kNoNumber) return h.timestamp < bound;
        return std::string_view(slots_[h.slot].row.timestamp) < limit;
    };
    // Those that arrived since are all later than the limit, or must be
    // put in order first.
    if (!arriving_.empty() && (all || before(earliestArriving_))) Settle();
    while (first_ < held_.size() && (all || before(held_[first_]))) {
        const size_t slot = held_[first_++].slot;
        free_.push_back(slot);
        each_(slots_[slot]);
    }
}

}  // namespace kelo::store
