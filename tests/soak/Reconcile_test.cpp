// The reconciliation decides what the soak calls missing, doubled or
// flagged: each rule on a few clockings.

#include "Reconcile.h"

#include <gtest/gtest.h>

#include "simulator/Terminal.h"

namespace kelo::soak {
namespace {

// Turns a civil date and time into the terminal clock's seconds, so the true clockings and the
// stored timestamps use the same scale.
int64_t At(int year, int month, int day, int hour, int minute, int second = 0) {
    return sim::TerminalClock::CivilSeconds(year, month, day, hour, minute, second);
}

// The true time defaults to the stamp, so a clocking is on time unless a different true time is
// given; the fields follow the order true time, stamp, card, key, jumped.
sim::TrueClocking Made(int64_t stamp, int card = 100001, int key = 0, int64_t trueCivil = -1,
                       bool jumped = false) {
    return {trueCivil < 0 ? stamp : trueCivil, stamp, card, key, jumped};
}

// The default card text "00100001" is Made's default card 100001 written as eight digits, so the
// default stored copy matches the default clocking.
StoredCopy Stored(const std::string& timestamp, const std::string& card = "00100001", int key = 0,
                  bool flagged = false) {
    store::StoredClocking s;
    s.row.record.card = card;
    s.row.record.key = key;
    s.row.timestamp = timestamp;
    s.row.possibleRepeat = flagged;
    return CopyOf(s);
}

struct Case {
    const char* name;
    std::vector<sim::TrueClocking> truth;
    std::vector<StoredCopy> stored;
    Reconciliation expected;
};

// t is 07:58:40 and the stored timestamp is 07:58:00, so matching works by the minute; t and t + 5
// fall in the same minute and count as the same clocking.
TEST(Reconcile, CountsEachDiscrepancyOnce) {
    const int64_t t = At(2028, 2, 29, 7, 58, 40);
    const std::string ts = "2028-02-29T07:58:00";
    const std::vector<Case> cases = {
        {"stored once", {Made(t)}, {Stored(ts)}, {.made = 1, .stored = 1}},
        {"two equal clockings, one stored",
         {Made(t), Made(t + 5)},
         {Stored(ts)},
         {.made = 2, .stored = 1, .missing = 1}},
        {"stored twice",
         {Made(t)},
         {Stored(ts), Stored(ts)},
         {.made = 1, .stored = 2, .doubled = 1}},
        {"another card or key is another clocking",
         {Made(t)},
         {Stored(ts, "00100002"), Stored(ts, "00100001", 1)},
         {.made = 1, .stored = 2, .missing = 1, .doubled = 2}},
        {"a flagged copy beyond the one made",
         {Made(t)},
         {Stored(ts), Stored(ts, "00100001", 0, true)},
         {.made = 1, .stored = 2, .flagged = 1}},
        {"a flagged copy that was needed",
         {Made(t)},
         {Stored(ts, "00100001", 0, true)},
         {.made = 1, .stored = 1, .flaggedGenuine = 1}},
        {"the year wrong",
         {Made(At(2028, 1, 1, 0, 5))},
         {Stored("2027-01-01T00:05:00")},
         {.made = 1, .stored = 1, .wrongYear = 1}},
        {"unreadable timestamp",
         {Made(t)},
         {Stored("")},
         {.made = 1, .stored = 1, .missing = 1, .doubled = 1}},
        {"stamped far from the true time",
         {Made(t, 100001, 0, t - 600)},
         {Stored(ts)},
         {.made = 1, .stored = 1, .clockOff = 1}},
        {"the same after a power cut's jump",
         {Made(t, 100001, 0, t + 7200, true)},
         {Stored(ts)},
         {.made = 1, .stored = 1, .clockOffJumped = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With 180 as the last argument, a true time 600 seconds before the stamp counts as
        // clockOff; with the jump flag set, an offset of 7200 counts as clockOffJumped instead.
        const Reconciliation r = Reconcile(c.truth, c.stored, 180);
        EXPECT_EQ(r.made, c.expected.made);
        EXPECT_EQ(r.stored, c.expected.stored);
        EXPECT_EQ(r.missing, c.expected.missing);
        EXPECT_EQ(r.doubled, c.expected.doubled);
        EXPECT_EQ(r.flagged, c.expected.flagged);
        EXPECT_EQ(r.flaggedGenuine, c.expected.flaggedGenuine);
        EXPECT_EQ(r.wrongYear, c.expected.wrongYear);
        EXPECT_EQ(r.clockOff, c.expected.clockOff);
        EXPECT_EQ(r.clockOffJumped, c.expected.clockOffJumped);
    }
}

// The clerk's review by the truth: a flagged copy is kept while the copies
// stored plain fall short of the clockings made, dropped beyond that.
TEST(Reconcile, AFlaggedCopyIsARepeatOnlyBeyondWhatWasMade) {
    // AreRepeats gives one answer per flagged copy, in order: a copy is kept while the plain
    // copies plus the flagged copies kept so far fall short of the clockings made.
    const int64_t t = At(2028, 2, 29, 7, 58, 40);
    const std::string ts = "2028-02-29T07:58:00";
    const StoredCopy flagged = Stored(ts, "00100001", 0, true);
    struct Review {
        const char* name;
        std::vector<sim::TrueClocking> truth;
        std::vector<StoredCopy> plain;
        std::vector<StoredCopy> flagged;
        std::vector<bool> repeats;
    } cases[] = {
        {"stored before: a repeat", {Made(t)}, {Stored(ts)}, {flagged}, {true}},
        {"stored nowhere else: kept", {Made(t)}, {}, {flagged}, {false}},
        {"two made, one stored plain, two flagged",
         {Made(t), Made(t + 5)},
         {Stored(ts)},
         {flagged, flagged},
         {false, true}},
        {"the plain copy is of the next minute: kept",
         {Made(t), Made(t + 60)},
         {Stored("2028-02-29T07:59:00")},
         {flagged},
         {false}},
        {"a card never made: a repeat", {}, {}, {flagged}, {true}},
    };
    for (const Review& c : cases)
        EXPECT_EQ(AreRepeats(c.truth, c.plain, c.flagged), c.repeats) << c.name;
}

}  // namespace
}  // namespace kelo::soak
