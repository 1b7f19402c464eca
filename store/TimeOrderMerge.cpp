#include "store/TimeOrderMerge.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace kelo::store {

int64_t TimeOrderMerge::TimestampNumber(std::string_view t) {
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

void TimeOrderMerge::Hold(int64_t terminalOrder, int64_t timestampNumber) {
    const StoredClocking& c = slots_[next_];
    const Held held{timestampNumber, c.download, static_cast<int32_t>(terminalOrder),
                    c.row.position, next_};
    // A clocking earlier than the one before it begins a run of its own;
    // the earliest of them all begins one.
    if (arriving_.empty() || Earlier(held, arriving_.back())) {
        if (arriving_.empty() || Earlier(held, earliestArriving_)) earliestArriving_ = held;
        runs_.push_back(arriving_.size());
    }
    arriving_.push_back(held);
}

const std::vector<TimeOrderMerge::Held>& TimeOrderMerge::SortArrivals() {
    auto earlier = [this](const Held& a, const Held& b) { return Earlier(a, b); };
    // The runs merged two by two until one is left: a download's clockings
    // are one run nearly always, so this costs less than sorting them.
    std::vector<Held>* from = &arriving_;
    std::vector<Held>* to = &merged_;
    runs_.push_back(arriving_.size());
    auto at = [](std::vector<Held>& v, size_t i) {
        return v.begin() + static_cast<std::ptrdiff_t>(i);
    };
    while (runs_.size() > 2) {
        to->clear();
        // Each merged pair's end is written over bounds already read.
        size_t runs = 1, i = 0;
        for (; i + 2 < runs_.size(); i += 2) {
            std::merge(at(*from, runs_[i]), at(*from, runs_[i + 1]), at(*from, runs_[i + 1]),
                       at(*from, runs_[i + 2]), std::back_inserter(*to), earlier);
            runs_[runs++] = to->size();
        }
        if (i + 1 < runs_.size()) {
            to->insert(to->end(), at(*from, runs_[i]), at(*from, runs_[i + 1]));
            runs_[runs++] = to->size();
        }
        runs_.resize(runs);
        std::swap(from, to);
    }
    runs_.clear();
    return *from;
}

void TimeOrderMerge::Finish() {
    HandOverBefore({}, true);
}

void TimeOrderMerge::HandOverBefore(std::string_view limit, bool all) {
    const int64_t bound = TimestampNumber(limit);
    auto before = [&](const Held& h) {
        if (all) return true;
        if (bound != kNoNumber && h.timestamp != kNoNumber) return h.timestamp < bound;
        return std::string_view(slots_[h.slot].row.timestamp) < limit;
    };
    auto later = [this](const Held& a, const Held& b) { return Earlier(b, a); };
    // What arrived since is put in order only when some of it is due; the
    // rest of it waits in the heap.
    const bool settle = !arriving_.empty() && before(earliestArriving_);
    const Held* due = nullptr;
    const Held* dueEnd = nullptr;
    if (settle) {
        const std::vector<Held>& arrived = SortArrivals();
        due = arrived.data();
        dueEnd =
            due + (std::partition_point(arrived.begin(), arrived.end(), before) - arrived.begin());
        for (const Held* h = dueEnd; h != arrived.data() + arrived.size(); ++h) {
            waiting_.push_back(*h);
            std::push_heap(waiting_.begin(), waiting_.end(), later);
        }
    }
    // The due arrivals and the due waiting ones, merged as they go out. A
    // sink that throws ends the merge: the period read stops.
    for (;;) {
        const bool fromWaiting = !waiting_.empty() && before(waiting_.front());
        if (!fromWaiting && due == dueEnd) break;
        size_t slot;
        if (fromWaiting && (due == dueEnd || Earlier(waiting_.front(), *due))) {
            slot = waiting_.front().slot;
            std::pop_heap(waiting_.begin(), waiting_.end(), later);
            waiting_.pop_back();
        } else {
            slot = (due++)->slot;
        }
        free_.push_back(slot);
        each_(slots_[slot]);
    }
    if (settle) {
        arriving_.clear();
        merged_.clear();
    }
}

}  // namespace kelo::store
