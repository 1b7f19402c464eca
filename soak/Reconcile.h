#pragma once
// The store against the truth, for one terminal: every clocking the
// terminal made should be stored once, with the year its clock had, and
// close to its true time unless the clock had just jumped.
//
// Clockings are compared as multisets of (card, key, minute the terminal
// stamped): two equal clockings are two, and a stored copy is doubled only
// beyond the number made. Copies flagged as possible repeats are counted
// apart: they cover a clocking that is otherwise missing, and beyond that
// are the reviewable doubles the flag announces.

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/Site.h"
#include "store/Clocking.h"

namespace kelo::soak {

struct Reconciliation {
    int64_t made = 0;
    int64_t stored = 0;
    int64_t missing = 0;
    int64_t doubled = 0;         // unflagged copies beyond those made
    int64_t flagged = 0;         // flagged copies beyond those made
    int64_t flaggedGenuine = 0;  // flagged copies that were needed
    int64_t wrongYear = 0;       // stored with another year than the clock's
    int64_t clockOff = 0;        // stamped further than the tolerance from the true time
    int64_t clockOffJumped = 0;  // the same, while the clock was off after a power cut
    Reconciliation& operator+=(const Reconciliation& o);
};

// What the comparison needs of a stored clocking, small enough to hold a
// site-year of them.
struct StoredCopy {
    int64_t card = 0;
    int key = 0;
    int64_t minute = -1;  // civil minutes; -1: the timestamp is unreadable
    bool flagged = false;
};
StoredCopy CopyOf(const store::StoredClocking& stored);

// The first few discrepancies, described, so that a run that finds one says
// where to look.
struct Examples {
    static constexpr size_t kMost = 12;
    std::vector<std::string> lines;
    void Add(const std::string& text) {
        if (lines.size() < kMost) lines.push_back(text);
    }
};

// Adds descriptions of missing, doubled and off clockings to `examples`,
// each beginning with `prefix`, when given.
Reconciliation Reconcile(const std::vector<sim::TrueClocking>& truth,
                         const std::vector<StoredCopy>& stored, int toleranceSeconds,
                         Examples* examples = nullptr, const std::string& prefix = {});

// A clerk's review by the truth: for each of a terminal's flagged copies,
// in order, whether it is a repeat (to drop) rather than a clocking stored
// nowhere else (to keep). `plain` holds the terminal's unflagged copies of
// the same minutes.
std::vector<bool> AreRepeats(const std::vector<sim::TrueClocking>& truth,
                             const std::vector<StoredCopy>& plain,
                             const std::vector<StoredCopy>& flagged);

}  // namespace kelo::soak
