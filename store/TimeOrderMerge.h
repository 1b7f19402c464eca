#pragma once
// A period's clockings read a download at a time and handed over in the
// order the readers are promised (timestamp, terminal name, download,
// position), holding only those that a later download could still precede.
//
// When a download begins, the reader says the earliest first timestamp of
// it and of every download still to come: no clocking still to come is
// earlier, so every held clocking before it goes out. Downloads that overlap
// in time (terminals collected at once, a terminal left uncollected for a
// while, a clock set back) are merged; a store need not sort the period as
// one result, which cost more than reading it.
//
// The clockings read since the last hand-over are kept as they came and
// put in order only when one of them is due: downloads read together (a
// site's terminals collected at once) are then merged together, once, as
// the ordered runs they are, and go out at once. Only those not yet due
// then (a terminal collected while others are, a clock running ahead) wait
// in a heap.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "store/StoreBackend.h"

namespace kelo::store {

class TimeOrderMerge {
  public:
    explicit TimeOrderMerge(const StoreBackend::ClockingSink& each) : each_(each) {}

    // A download begins whose clockings, and those of every download after
    // it, are stamped `earliest` or later ("": not known, hands over nothing).
    void DownloadBegins(std::string_view earliest);
    // The place for the next clocking: filled by the caller, then held.
    // Its texts keep their room from earlier clockings.
    StoredClocking& Next();
    // `terminalOrder`: the place of its terminal's name among the names in
    // byte order; `timestampNumber`: TimestampNumber of its timestamp (a
    // reader may work it out on a thread of its own).
    void Hold(int64_t terminalOrder, int64_t timestampNumber);
    // Hands over every clocking still held.
    void Finish();

    // A timestamp as the number its digits make ("2027-03-01T08:00:00" is
    // 20270301080000): such numbers compare as their texts do, faster. Any
    // other text (unreadable, or written otherwise) has none (kNoNumber)
    // and compares as text.
    static constexpr int64_t kNoNumber = -1;
    static int64_t TimestampNumber(std::string_view timestamp);

  private:
    struct Held {
        int64_t timestamp;
        int64_t download;
        int32_t terminalOrder;
        int32_t position;
        size_t slot;
    };
    bool Earlier(const Held& a, const Held& b) const;
    // The arrivals in order (in arriving_ or merged_).
    const std::vector<Held>& SortArrivals();
    // Hands over what is held before `limit`, or `all`.
    void HandOverBefore(std::string_view limit, bool all);

    const StoreBackend::ClockingSink& each_;
    std::deque<StoredClocking> slots_;
    std::vector<size_t> free_;
    std::vector<Held> arriving_;  // read since, in the order read
    std::vector<size_t> runs_;    // where each ordered run of them begins
    Held earliestArriving_{};
    std::vector<Held> merged_;   // room for putting them in order
    std::vector<Held> waiting_;  // not yet due when they arrived: a min-heap
    size_t next_ = 0;
};

}  // namespace kelo::store
