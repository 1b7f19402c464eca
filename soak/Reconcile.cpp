/*
 * Compares the clockings the simulator made (truth) with the copies the store holds. Both sides
 * are grouped by card number, function key and civil minute. For each group, the made, plain and
 * flagged counts give the numbers missing, doubled, flagged as genuine and flagged as repeats.
 * Groups missing in one year and doubled in another with the same month, day and time are then
 * counted as wrong-year clockings. AreRepeats applies the same genuine-or-repeat rule to each
 * flagged copy in turn, and CopyOf turns a stored row into the key used for comparing.
 */
#include "Reconcile.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "simulator/Terminal.h"
#include "store/LocalTime.h"

namespace kelo::soak {

namespace {

struct Key {
    int64_t card;
    int key;
    // Civil seconds divided by 60, so the seconds are ignored when matching.
    int64_t minute;  // civil minutes
    bool operator<(const Key& o) const {
        return std::tie(card, key, minute) < std::tie(o.card, o.key, o.minute);
    }
};

struct Copies {
    int64_t made = 0;
    int64_t plain = 0;
    int64_t flagged = 0;
};

// The same clocking in another year: card, key, month, day, hour, minute.
std::tuple<int64_t, int, int, int, int, int> Yearless(const Key& k) {
    // A fresh clock set to this civil time at time 0 and read at time 0 gives the same civil
    // fields back. The year is then dropped.
    sim::TerminalClock clock;
    clock.Set(k.minute * 60, 0);
    const auto f = clock.Read(0);
    return {k.card, k.key, f.month, f.day, f.hour, f.minute};
}

std::optional<int64_t> StoredMinute(const std::string& t) {
    // "yyyy-mm-ddThh:mm:ss"
    if (t.size() < 16) return std::nullopt;
    const int64_t s = sim::TerminalClock::CivilSeconds(
        std::atoi(t.substr(0, 4).c_str()), std::atoi(t.substr(5, 2).c_str()),
        std::atoi(t.substr(8, 2).c_str()), std::atoi(t.substr(11, 2).c_str()),
        std::atoi(t.substr(14, 2).c_str()), 0);
    return s / 60;
}

}  // namespace

Reconciliation& Reconciliation::operator+=(const Reconciliation& o) {
    made += o.made;
    stored += o.stored;
    missing += o.missing;
    doubled += o.doubled;
    flagged += o.flagged;
    flaggedGenuine += o.flaggedGenuine;
    wrongYear += o.wrongYear;
    clockOff += o.clockOff;
    clockOffJumped += o.clockOffJumped;
    return *this;
}

StoredCopy CopyOf(const store::StoredClocking& s) {
    // An unreadable date matches nothing: the clocking it was counts missing.
    return {std::atoll(s.row.record.card.c_str()), s.row.record.key,
            StoredMinute(s.row.timestamp).value_or(-1), s.row.possibleRepeat};
}

std::vector<bool> AreRepeats(const std::vector<sim::TrueClocking>& truth,
                             const std::vector<StoredCopy>& plain,
                             const std::vector<StoredCopy>& flagged) {
    std::map<Key, Copies> copies;
    // Only keys that have flagged copies are tracked. Truth and plain copies for any other key are
    // skipped through counted().
    for (const StoredCopy& f : flagged) copies[{f.card, f.key, f.minute}];
    auto counted = [&copies](const Key& key) {
        auto found = copies.find(key);
        return found == copies.end() ? nullptr : &found->second;
    };
    for (const auto& t : truth)
        if (Copies* c = counted({t.card, t.key, t.stampCivil / 60})) ++c->made;
    for (const StoredCopy& s : plain)
        if (Copies* c = counted({s.card, s.key, s.minute})) ++c->plain;
    // As the reconciliation counts: the flagged copies needed to make up
    // what was made are genuine, the rest repeats.
    std::vector<bool> repeats;
    for (const StoredCopy& f : flagged) {
        Copies& c = copies[{f.card, f.key, f.minute}];
        // Flagged copies are judged in order: a copy is genuine while made still exceeds the plain
        // and earlier flagged copies. Example: with made 2, plain 1 and two flagged copies, the
        // first is genuine (2 > 1) and the second a repeat (2 > 2 fails).
        const bool genuine = c.made > c.plain + c.flagged;
        ++c.flagged;
        repeats.push_back(!genuine);
    }
    return repeats;
}

Reconciliation Reconcile(const std::vector<sim::TrueClocking>& truth,
                         const std::vector<StoredCopy>& stored, int toleranceSeconds,
                         Examples* examples, const std::string& prefix) {
    auto example = [&](const std::string& text) {
        if (examples) examples->Add(prefix + text);
    };
    Reconciliation r;
    std::map<Key, Copies> copies;
    for (const auto& t : truth) {
        ++copies[{t.card, t.key, t.stampCivil / 60}].made;
        ++r.made;
        // Jumped clocks are counted apart and give no example.
        if (std::llabs(t.stampCivil - t.trueCivil) > toleranceSeconds) {
            ++(t.clockJumped ? r.clockOffJumped : r.clockOff);
            if (!t.clockJumped)
                example("clock off: card " + std::to_string(t.card) + " key " +
                        std::to_string(t.key) + " shown " + store::CivilText(t.trueCivil) +
                        ", stamped " + store::CivilText(t.stampCivil));
        }
    }
    for (const StoredCopy& s : stored) {
        ++r.stored;
        // A stored copy whose minute matches no clocking creates a key with made 0, so it shows up
        // below as doubled, or as a flagged repeat.
        Copies& c = copies[{s.card, s.key, s.minute}];
        ++(s.flagged ? c.flagged : c.plain);
    }
    std::map<std::tuple<int64_t, int, int, int, int, int>, std::pair<int64_t, int64_t>> years;
    for (const auto& [key, c] : copies) {
        // Example: made 3, plain 1, flagged 1 gives missing 1, doubled 0, genuine 1 and no
        // repeats. Made 1, plain 2 gives 1 doubled. Extra flagged copies are counted as repeats,
        // never as doubled.
        const int64_t missing = std::max<int64_t>(0, c.made - c.plain - c.flagged);
        const int64_t doubled = std::max<int64_t>(0, c.plain - c.made);
        const int64_t genuine = std::min(c.flagged, std::max<int64_t>(0, c.made - c.plain));
        r.missing += missing;
        r.doubled += doubled;
        r.flaggedGenuine += genuine;
        r.flagged += c.flagged - genuine;
        if (missing || doubled) {
            auto& [lost, extra] = years[Yearless(key)];
            lost += missing;
            extra += doubled;
            example(std::string(missing ? "missing " : "doubled ") +
                    std::to_string(missing ? missing : doubled) + ": card " +
                    std::to_string(key.card) + " key " + std::to_string(key.key) + " stamped " +
                    store::CivilText(key.minute * 60));
        }
    }
    // A clocking missing in one year and stored once too often in another
    // is one clocking with the wrong year.
    for (const auto& [key, counts] : years) {
        // Example: in one yearless group, 2 missing and 1 doubled count as 1 wrong year, leaving 1
        // missing and 0 doubled.
        const int64_t moved = std::min(counts.first, counts.second);
        r.wrongYear += moved;
        r.missing -= moved;
        r.doubled -= moved;
    }
    return r;
}

}  // namespace kelo::soak
