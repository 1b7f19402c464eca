#pragma once
// A period's clockings read download by download and handed over in the
// order the readers are promised (timestamp, terminal name, download,
// position), holding only those that a later download could still precede.
//
// The downloads come in the order of their first timestamps, so when one
// begins, no clocking still to come is earlier than its first: every held
// clocking before that goes out. Downloads that overlap in time (terminals
// collected at once, a terminal left uncollected for a while, a clock set
// back) are merged; a store need not sort the period as one result, which
// cost more than reading it.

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
    // it, are stamped `first` or later ("": not known, hands over nothing).
    void DownloadBegins(std::string_view first);
    // The place for the next clocking: filled by the caller, then held.
    // Its texts keep their room from earlier clockings.
    StoredClocking& Next();
    // `terminalOrder`: the place of its terminal's name among the names in
    // byte order.
    void Hold(int64_t terminalOrder);
    // Hands over every clocking still held.
    void Finish();

  private:
    // A text's first bytes, to compare as the text compares.
    struct Prefix {
        uint64_t bytes[3] = {0, 0, 0};
        bool whole = true;  // the text fits: equal prefixes are equal texts
        explicit Prefix(std::string_view text);
    };
    struct Held {
        Prefix timestamp;
        int64_t terminalOrder, download;
        int position;
        size_t slot;
    };
    // Compares the texts `a` and `b` that the prefixes stand for.
    static int Compare(const Prefix& a, const Prefix& b, std::string_view textA,
                       std::string_view textB);
    bool Later(const Held& a, const Held& b) const;
    void HandOverBefore(std::string_view limit, bool all);

    const StoreBackend::ClockingSink& each_;
    std::deque<StoredClocking> slots_;
    std::vector<size_t> free_;
    std::vector<Held> heap_;  // a min-heap in the readers' order
    size_t next_ = 0;
};

}  // namespace kelo::store
