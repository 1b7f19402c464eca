// What the Terminals and Now pages make of the store: a terminal's state
// against its schedule, and who is in today.

#include <gtest/gtest.h>

#include "web/pages/Presence.h"
#include "web/pages/TerminalHealth.h"

namespace kelo::web {
namespace {

// Each case runs one status through HealthOf with the 15-minute schedule. The expected word
// follows from the last download, the failure count and text, whether the terminal is configured,
// and the time given as now.
TEST(TerminalHealth, StaleFailingBusyAndNever) {
    collector::CollectSchedule every15;  // 15 minutes: stale after 27.5
    // good last downloaded at 09:00, so with the 27.5-minute limit it turns stale at 09:27:30.
    // 09:27:29 is therefore Ok and 09:27:31 Stale, one second on either side.
    store::TerminalStatus good;
    good.lastDownload = "2026-03-02T09:00:00";
    // failing copies good, so it keeps a recent download and still reads Failing. Two failures in
    // a row outrank a fresh lastDownload, and they outrank not being configured too.
    store::TerminalStatus failing = good;
    failing.failuresInARow = 2;
    failing.lastFailure = "configuration read: result code 1 (time-out)";
    store::TerminalStatus busy = failing;
    // busy differs from failing only in its failure text, so that text alone turns Failing into
    // LineBusy.
    busy.lastFailure = "Cannot open /dev/ttyUSB0: in use by another program";
    // never has no download and no failures, and a null status reads the same way.
    store::TerminalStatus never;
    never.failuresInARow = 0;
    struct Case {
        const store::TerminalStatus* status;
        bool configured;
        std::string now;
        Health health;
    };
    // A good terminal that is not configured reads NotConfigured, not Stale, even three days after
    // its download.
    for (const Case& c : {
             Case{&good, true, "2026-03-02T09:27:29", Health::Ok},
             Case{&good, true, "2026-03-02T09:27:31", Health::Stale},
             Case{&good, false, "2026-03-05T09:00:00", Health::NotConfigured},
             Case{&failing, true, "2026-03-02T09:01:00", Health::Failing},
             Case{&failing, false, "2026-03-02T09:01:00", Health::Failing},
             Case{&busy, true, "2026-03-02T09:01:00", Health::LineBusy},
             Case{&never, true, "2026-03-02T09:01:00", Health::NeverCollected},
             Case{nullptr, true, "2026-03-02T09:01:00", Health::NeverCollected},
         }) {
        EXPECT_EQ(HealthWord(c.health),
                  std::string(HealthWord(HealthOf(c.status, c.configured, every15, c.now))))
            << c.now;
    }
    // An unconfigured terminal asks for no attention, just like an Ok one.
    EXPECT_FALSE(NeedsAttention(Health::Ok));
    EXPECT_FALSE(NeedsAttention(Health::NotConfigured));
    EXPECT_TRUE(NeedsAttention(Health::Stale));

    collector::CollectSchedule times;  // 06:00, 12:30, 18:00: the night is the longest wait
    // The times are seconds after midnight. The waits are 6.5 h, 5.5 h and, from 18:00 to the next
    // 06:00, 12 h, so LongestWait wraps past midnight.
    times.timesOfDay = {6 * 3600, 12 * 3600 + 1800, 18 * 3600};
    EXPECT_EQ(12 * 3600, LongestWait(times));
    // Both limits fit one and a half times the longest wait plus five minutes: 900 s gives 1650 s,
    // and 43200 s gives 65100 s (18:05).
    EXPECT_EQ(18 * 3600 + 300, StaleAfter(times));
}

store::StoredClocking At(const std::string& card, int key, const std::string& timestamp,
                         const std::string& terminal = "front-door") {
    store::StoredClocking c;
    c.terminal = terminal;
    c.row.record.card = card;
    c.row.record.key = key;
    c.row.timestamp = timestamp;
    return c;
}

// A card with no employee in the list is shown as "card N", with an empty department.
std::string Summary(const std::vector<PersonToday>& people) {
    std::string text;
    for (const PersonToday& p : people)
        text += (p.employee.empty() ? "card " + p.card : p.name) + " (" + p.department +
                "): " + PresenceWord(p.presence) + " in " + p.lastIn + " out " + p.lastOut + "\n";
    return text;
}

TEST(Presence, TheLastCountedClockingOfTodaySaysWhoIsIn) {
    // Cid holds card 300 until the day before and card 301 from today, so only card 301's
    // clockings are his today.
    const std::vector<store::PersonRow> people = {
        {"100", "E1", "Ann", "Dispatch", "", ""},
        {"200", "E2", "Bob", "Assembly", "", ""},
        {"300", "E3", "Cid", "Assembly", "", "2026-03-01"},  // held no card today
        {"301", "E3", "Cid", "Assembly", "2026-03-02", ""},
        {"400", "E4", "Dee", "Assembly", "", ""},
    };
    attendance::KeyMeanings keys;
    keys.byKey[1] = attendance::Meaning::In;
    keys.byKey[2] = attendance::Meaning::Out;
    keys.byKey[3] = attendance::Meaning::BreakOut;
    keys.byKey[4] = attendance::Meaning::BreakIn;
    // Ann's clocking from the evening before does not count, so her last in stays 07:00. Key 9 has
    // no meaning, so Cid stays in. Card 555 matches nobody and is still listed.
    const std::vector<store::StoredClocking> today = {
        At("100", 1, "2026-03-01T22:00:00"),  // yesterday: not today's
        At("100", 1, "2026-03-02T07:00:00"), At("200", 1, "2026-03-02T07:05:00"),
        At("301", 1, "2026-03-02T07:10:00"), At("100", 3, "2026-03-02T09:00:00"),
        At("200", 2, "2026-03-02T09:30:00"), At("301", 9, "2026-03-02T09:40:00"),  // ignored key
        At("555", 1, "2026-03-02T08:00:00"),
    };
    // Ann's break out at 09:00 shows her as on a break and sets her out time. Dee has no clockings
    // and still appears. Assembly comes before Dispatch, names are in order within each, and the
    // unknown card comes last.
    EXPECT_EQ(
        "Bob (Assembly): out in 07:05:00 out 09:30:00\n"
        "Cid (Assembly): in in 07:10:00 out \n"
        "Dee (Assembly): not clocked today in  out \n"
        "Ann (Dispatch): on a break in 07:00:00 out 09:00:00\n"
        "card 555 (): in in 08:00:00 out \n",
        Summary(WhoIsIn(people, today, keys, {}, "2026-03-02")));

    attendance::KeyMeanings alternate;
    alternate.alternate = true;
    const std::vector<store::StoredClocking> taps = {
        At("100", 0, "2026-03-02T07:00:00"), At("100", 0, "2026-03-02T07:01:30"),  // a double tap
        At("100", 0, "2026-03-02T12:00:00"), At("200", 0, "2026-03-02T07:00:00"),
        At("200", 0, "2026-03-02T12:00:00"), At("200", 0, "2026-03-02T12:30:00")};
    // With alternate and no key meanings, taps alternate in and out. Ann's second tap, 90 seconds
    // after her first, does not count, so 12:00 is her out. Bob's third tap puts him in again.
    // Only the people passed are listed.
    EXPECT_EQ(
        "Bob (Assembly): in in 12:30:00 out 12:00:00\n"
        "Dee (Assembly): not clocked today in  out \n"
        "Ann (Dispatch): out in 07:00:00 out 12:00:00\n",
        Summary(WhoIsIn({people[0], people[1], people[4]}, taps, alternate, {}, "2026-03-02")));
}

}  // namespace
}  // namespace kelo::web
