// Working days as a clerk would work them out by hand: each pattern's
// clockings and the days it must give, minutes written out. Times are
// Europe/Berlin; keys 1 in, 2 out, 3 break-out, 4 break-in, others ignored.

#include <gtest/gtest.h>

#include <algorithm>

#include "attendance/HoursComputation.h"

namespace kelo::attendance {
namespace {

// E1 holds two cards: 10001 always, and 10009 from 2027-03-10. Card 10002 passes from E2 to E3
// between 14 and 15 March. The list is a function static, built once for all the tests.
const CardHolders& People() {
    static const CardHolders people({
        {"10001", "E1", "Ana Lind", "Packing", "", ""},
        {"10009", "E1", "Ana Lind", "Packing", "2027-03-10", ""},  // her second card
        {"10002", "E2", "Bo Hahn", "Dispatch", "", "2027-03-14"},
        {"10002", "E3", "Cy Mohr", "Dispatch", "2027-03-15", ""},
    });
    return people;
}

KeyMeanings Keys(bool alternate) {
    // Either every key counts in turn as in and out ("alternate"), or keys 1 to 4 get their
    // meanings. Keys left out of the map, such as 0 and 5, have none in these patterns.
    const KeyMeaningsReading r =
        alternate
            ? ReadKeyMeanings({{"mode", "alternate"}})
            : ReadKeyMeanings({{"1", "in"}, {"2", "out"}, {"3", "break-out"}, {"4", "break-in"}});
    // A problem in the key list fails the test, while the meanings read are still returned.
    EXPECT_TRUE(r.problems.empty());
    return r.meanings;
}

// "yyyy-mm-ddThh:mm", or with its seconds.
Clocking At(std::string time, int key, const char* card = "10001") {
    // A minute-only time gets ":00". A time with seconds, such as 07:52:30, is kept as it is.
    if (time.size() == 16) time += ":00";
    // Every clocking here has the same zone and the same fifth and sixth fields. Flagged sets
    // possibleRepeat on a copy.
    return {time, "Europe/Berlin", card, key, "front-door", "", false};
}
Clocking In(const char* minute, const char* card = "10001") {
    return At(minute, 1, card);
}
Clocking Out(const char* minute, const char* card = "10001") {
    return At(minute, 2, card);
}
// Breaks are always clocked on card 10001.
Clocking BreakOut(const char* minute) {
    return At(minute, 3);
}
Clocking BreakIn(const char* minute) {
    return At(minute, 4);
}
Clocking Flagged(Clocking c) {
    c.possibleRepeat = true;
    return c;
}

// "2027-03-10 E1 in 03-10T08:00 out 03-10T16:30 worked 480 break 30 | double tap 03-10T08:01"
std::string Describe(const DayHours& d) {
    // substr(5, 11) keeps "mm-ddThh:mm", dropping the year and seconds, so "2027-03-10T08:00:00"
    // shows as "03-10T08:00". An empty time shows "-".
    auto minute = [](const std::string& at) { return at.empty() ? "-" : at.substr(5, 11); };
    // A person the card list knows shows by employee number. Otherwise the card shows, as in "card
    // 99999".
    std::string text = d.date + " " +
                       (d.person.Known() ? d.person.employee : "card " + d.person.card) + " in " +
                       minute(d.firstIn) + " out " + minute(d.lastOut) + " worked " +
                       std::to_string(d.workedMinutes) + " break " + std::to_string(d.breakMinutes);
    // The first exception follows " | " and each later one follows ", ", in the order the day
    // holds them.
    for (size_t i = 0; i < d.exceptions.size(); ++i)
        text += (i ? ", " : " | ") + std::string(ExceptionName(d.exceptions[i].kind)) + " " +
                minute(d.exceptions[i].at);
    return text;
}

std::vector<std::string> Days(const std::vector<Clocking>& clockings, bool alternate,
                              const HoursOptions& options) {
    std::vector<std::string> days;
    // Each day the computation hands out is turned into text at once, so nothing of the DayHours
    // is kept.
    HoursComputation hours(People(), Keys(alternate), options,
                           [&](const DayHours& d) { days.push_back(Describe(d)); });
    int64_t id = 0;
    for (Clocking c : clockings) {
        // Ids count from 1 in the order given. The loop works on a copy, so the pattern's list is
        // left as it is.
        c.id = std::to_string(++id);
        hours.Add(c);
    }
    hours.Finish();
    // Sorted so that the order the days come out in does not matter. "2027-03-10 E2" sorts before
    // "2027-03-10 card 99999", as 'E' comes before 'c'.
    std::sort(days.begin(), days.end());
    return days;
}

// Each of these helpers sets one option and leaves the others at their defaults.
HoursOptions Rounded(Rounding rounding, int minutes) {
    HoursOptions o;
    o.rounding = rounding;
    o.roundingMinutes = minutes;
    return o;
}
HoursOptions Period(const char* from, const char* to) {
    HoursOptions o;
    o.from = from;
    o.to = to;
    return o;
}
HoursOptions DoubleTapWindow(int minutes) {
    HoursOptions o;
    o.doubleTapMinutes = minutes;
    return o;
}
HoursOptions LongestShift(int hours) {
    HoursOptions o;
    o.maxShiftHours = hours;
    return o;
}

struct Pattern {
    const char* name;
    std::vector<Clocking> clockings;
    std::vector<std::string> days;
    // The options and key mode have defaults, so most patterns give only a name, clockings and
    // days.
    HoursOptions options = {};
    bool alternate = false;
};

void Check(const std::vector<Pattern>& patterns) {
    // The pattern's name is streamed to tell which one failed.
    for (const Pattern& p : patterns)
        EXPECT_EQ(Days(p.clockings, p.alternate, p.options), p.days) << p.name;
}

// Worked minutes are the in-out pairs less the breaks. 08:00 to 16:30 is 510, less 30 is 480. The
// split shift's pairs are 240 and 240, and their gap is no break. The night shift is 480 less 30,
// dated 03-10. The late-begun day is 60 plus 480. An in with its out missing counts 0, and a
// second in leaves 12:00 to 16:00, which is 240.
TEST(DayPatterns, WithKeys) {
    // Double taps: 16:32 is one but 08:03 is not, so the default window takes 2 minutes but not 3.
    // A window of 5 makes 08:00 to 16:03, which is 483. An in open 17 hours (08:00 to 01:00)
    // passes the default longest shift but not 18. A break never ended runs from 12:00 to 16:30,
    // 270, leaving 240. Keys 5 and 0 change nothing, and flagged repeats stay out of the pairs.
    Check({
        {"a day shift with a break",
         {In("2027-03-10T08:00"), BreakOut("2027-03-10T12:00"), BreakIn("2027-03-10T12:30"),
          Out("2027-03-10T16:30")},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:30 worked 480 break 30"}},
        {"a split shift is one working day",
         {In("2027-03-10T06:00"), Out("2027-03-10T10:00"), In("2027-03-10T16:00"),
          Out("2027-03-10T20:00")},
         {"2027-03-10 E1 in 03-10T06:00 out 03-10T20:00 worked 480 break 0"}},
        {"a night shift counts on the day it began",
         {In("2027-03-10T22:00"), BreakOut("2027-03-11T02:00"), BreakIn("2027-03-11T02:30"),
          Out("2027-03-11T06:00")},
         {"2027-03-10 E1 in 03-10T22:00 out 03-11T06:00 worked 450 break 30"}},
        {"a shift begun late in the day ends it, past the longest shift from its first in",
         {In("2027-03-10T06:00"), Out("2027-03-10T07:00"), In("2027-03-10T20:00"),
          Out("2027-03-11T04:00")},
         {"2027-03-10 E1 in 03-10T06:00 out 03-11T04:00 worked 540 break 0"}},
        {"a late shift and the next morning's early shift are two working days",
         {In("2027-03-10T14:00"), Out("2027-03-10T22:00"), In("2027-03-11T06:00"),
          Out("2027-03-11T14:00")},
         {"2027-03-10 E1 in 03-10T14:00 out 03-10T22:00 worked 480 break 0",
          "2027-03-11 E1 in 03-11T06:00 out 03-11T14:00 worked 480 break 0"}},
        {"a missing out: the in counts nothing, the next day stands alone",
         {In("2027-03-10T08:00"), In("2027-03-11T08:00"), Out("2027-03-11T16:00")},
         {"2027-03-10 E1 in 03-10T08:00 out - worked 0 break 0 | missing out 03-10T08:00",
          "2027-03-11 E1 in 03-11T08:00 out 03-11T16:00 worked 480 break 0"}},
        {"a second in the same day leaves the first without its out",
         {In("2027-03-10T08:00"), In("2027-03-10T12:00"), Out("2027-03-10T16:00")},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:00 worked 240 break 0 | missing out "
          "03-10T08:00"}},
        {"an in still open after the longest shift has a missing out",
         {In("2027-03-10T08:00"), Out("2027-03-11T01:00")},
         {"2027-03-10 E1 in 03-10T08:00 out - worked 0 break 0 | missing out 03-10T08:00",
          "2027-03-11 E1 in - out 03-11T01:00 worked 0 break 0 | missing in 03-11T01:00"}},
        {"a longer longest shift keeps that shift whole",
         {In("2027-03-10T08:00"), Out("2027-03-11T01:00")},
         {"2027-03-10 E1 in 03-10T08:00 out 03-11T01:00 worked 1020 break 0"},
         LongestShift(18)},
        {"a missing in: the out counts nothing",
         {Out("2027-03-10T16:00")},
         {"2027-03-10 E1 in - out 03-10T16:00 worked 0 break 0 | missing in 03-10T16:00"}},
        {"an out after an out is a missing in",
         {In("2027-03-10T08:00"), Out("2027-03-10T12:00"), Out("2027-03-10T16:00")},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:00 worked 240 break 0 | missing in "
          "03-10T16:00"}},
        {"double taps count once and are shown",
         {In("2027-03-10T08:00"), In("2027-03-10T08:01"), Out("2027-03-10T16:30"),
          Out("2027-03-10T16:32")},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:30 worked 510 break 0 | double tap "
          "03-10T08:01, double tap 03-10T16:32"}},
        {"a repeat after the window is a new in",
         {In("2027-03-10T08:00"), In("2027-03-10T08:03"), Out("2027-03-10T16:03")},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:03 worked 480 break 0 | missing out "
          "03-10T08:00"}},
        {"a wider window takes it as a double tap",
         {In("2027-03-10T08:00"), In("2027-03-10T08:03"), Out("2027-03-10T16:03")},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:03 worked 483 break 0 | double tap "
          "03-10T08:03"},
         DoubleTapWindow(5)},
        {"a window of 0 takes no double taps",
         {In("2027-03-10T08:00"), In("2027-03-10T08:00"), Out("2027-03-10T16:00")},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:00 worked 480 break 0 | missing out "
          "03-10T08:00"},
         DoubleTapWindow(0)},
        {"a break never ended lasts to the out",
         {In("2027-03-10T08:00"), BreakOut("2027-03-10T12:00"), Out("2027-03-10T16:30")},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:30 worked 240 break 270 | break not "
          "ended 03-10T12:00"}},
        {"a break never ended and no out",
         {In("2027-03-10T08:00"), BreakOut("2027-03-10T12:00")},
         {"2027-03-10 E1 in 03-10T08:00 out - worked 0 break 0 | missing out 03-10T08:00, "
          "break not ended 03-10T12:00"}},
        {"break clockings outside any pair",
         {BreakOut("2027-03-10T07:00"), BreakIn("2027-03-10T07:30"), In("2027-03-10T08:00"),
          BreakIn("2027-03-10T12:00"), Out("2027-03-10T16:00")},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:00 worked 480 break 0 | outside any pair "
          "03-10T07:00, outside any pair 03-10T07:30, outside any pair 03-10T12:00"}},
        {"a key with no meaning changes nothing and opens no day",
         {In("2027-03-10T08:00"), At("2027-03-10T12:00", 5), Out("2027-03-10T16:00"),
          At("2027-03-11T09:00", 0)},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:00 worked 480 break 0"}},
        {"possible repeats are left out of the pairs and await review",
         {In("2027-03-10T08:00"), Out("2027-03-10T16:00"), Flagged(Out("2027-03-10T16:00"))},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:00 worked 480 break 0 | awaiting review "
          "03-10T16:00"}},
        {"a possible repeat is not an in",
         {Flagged(In("2027-03-10T08:00")), Out("2027-03-10T16:00")},
         {"2027-03-10 E1 in - out 03-10T16:00 worked 0 break 0 | awaiting review 03-10T08:00, "
          "missing in 03-10T16:00"}},
    });
}

// In Europe/Berlin the clocks go forward an hour in the night to 2027-03-28 and back an hour in
// the night to 2027-10-31. Worked minutes follow real time, not the clock face.
TEST(DayPatterns, ClockChangesCountTheRealTime) {
    // Spring: 22:00 to 06:00 spans 7 real hours, 420. 02:30 is read as 03:00, so the break is
    // 03:00 to 03:30, 30, and 390 remain. Autumn: the same night is 9 hours, 540. The break 02:15
    // to 02:45, taken in summer time, leaves 510. An in at the first 02:30 until 10:30 winter time
    // is 540.
    Check({
        {"spring: a night shift over the change is an hour shorter",
         {In("2027-03-27T22:00"), Out("2027-03-28T06:00")},
         {"2027-03-27 E1 in 03-27T22:00 out 03-28T06:00 worked 420 break 0"}},
        {"spring: a stamp in the skipped hour is read as the change, 03:00",
         {In("2027-03-27T22:00"), BreakOut("2027-03-28T02:30"), BreakIn("2027-03-28T03:30"),
          Out("2027-03-28T06:00")},
         {"2027-03-27 E1 in 03-27T22:00 out 03-28T06:00 worked 390 break 30 | skipped hour "
          "03-28T02:30"}},
        {"spring: the day of the change from morning to evening",
         {In("2027-03-28T08:00"), Out("2027-03-28T16:00")},
         {"2027-03-28 E1 in 03-28T08:00 out 03-28T16:00 worked 480 break 0"}},
        {"autumn: a night shift over the change is an hour longer",
         {In("2027-10-30T22:00"), Out("2027-10-31T06:00")},
         {"2027-10-30 E1 in 10-30T22:00 out 10-31T06:00 worked 540 break 0"}},
        {"autumn: stamps in the repeated hour are read as its first pass, summer time",
         {In("2027-10-30T22:00"), BreakOut("2027-10-31T02:15"), BreakIn("2027-10-31T02:45"),
          Out("2027-10-31T06:00")},
         {"2027-10-30 E1 in 10-30T22:00 out 10-31T06:00 worked 510 break 30 | repeated hour "
          "10-31T02:15, repeated hour 10-31T02:45"}},
        {"autumn: an in at 02:30 counts from the first 02:30",
         {In("2027-10-31T02:30"), Out("2027-10-31T10:30")},
         {"2027-10-31 E1 in 10-31T02:30 out 10-31T10:30 worked 540 break 0 | repeated hour "
          "10-31T02:30"}},
    });
}

// The period takes shifts by the day they began, from 04-01 to 04-30. 03-31's night is left out
// though it ends on 04-01. 04-30's is kept though it ends on 05-01. 05-01's is left out. Each kept
// night is 480.
TEST(DayPatterns, AcrossTheEndsOfTheReportedPeriod) {
    Check({
        {"night shifts over a month's end count in the month they began",
         {In("2027-03-31T22:00"), Out("2027-04-01T06:00"), In("2027-04-01T22:00"),
          Out("2027-04-02T06:00"), In("2027-04-30T22:00"), Out("2027-05-01T06:00"),
          In("2027-05-01T22:00"), Out("2027-05-02T06:00")},
         {"2027-04-01 E1 in 04-01T22:00 out 04-02T06:00 worked 480 break 0",
          "2027-04-30 E1 in 04-30T22:00 out 05-01T06:00 worked 480 break 0"},
         Period("2027-04-01", "2027-04-30")},
    });
}

// In alternate mode, clockings pair in turn as in and out whatever the key, and the gap between
// pairs counts as break. 08:00 to 12:00 and 12:30 to 16:30 make 480, with a gap of 30. The split
// shift's gap is 360. A third clocking at 12:30 is an in without an out, yet its 30-minute gap is
// already a break. 22:01 is a double tap and does not turn the order.
TEST(DayPatterns, WithoutKeys) {
    Check({
        {"in, out, in, out: the gap between the pairs is a break",
         {At("2027-03-10T08:00", 0), At("2027-03-10T12:00", 0), At("2027-03-10T12:30", 0),
          At("2027-03-10T16:30", 0)},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:30 worked 480 break 30"},
         {},
         true},
        {"a split shift's gap is a break too; whatever key is pressed",
         {At("2027-03-10T06:00", 5), At("2027-03-10T10:00", 1), At("2027-03-10T16:00", 2),
          At("2027-03-10T20:00", 0)},
         {"2027-03-10 E1 in 03-10T06:00 out 03-10T20:00 worked 480 break 360"},
         {},
         true},
        {"a night shift with a double tap",
         {At("2027-03-10T22:00", 0), At("2027-03-10T22:01", 0), At("2027-03-11T06:00", 0)},
         {"2027-03-10 E1 in 03-10T22:00 out 03-11T06:00 worked 480 break 0 | double tap "
          "03-10T22:01"},
         {},
         true},
        {"an odd clocking is an in without its out",
         {At("2027-03-10T08:00", 0), At("2027-03-10T12:00", 0), At("2027-03-10T12:30", 0)},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T12:00 worked 240 break 30 | missing out "
          "03-10T12:30"},
         {},
         true},
        {"the next working day starts again with an in",
         {At("2027-03-10T08:00", 0), At("2027-03-10T12:00", 0), At("2027-03-10T12:30", 0),
          At("2027-03-11T08:00", 0), At("2027-03-11T16:00", 0)},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T12:00 worked 240 break 30 | missing out "
          "03-10T12:30",
          "2027-03-11 E1 in 03-11T08:00 out 03-11T16:00 worked 480 break 0"},
         {},
         true},
    });
}

// The reissued card counts 480 for E2 on 03-14 and 510 for E3 on 03-15. Card 10002 on 03-10 is
// still E2's, 60 minutes. Card 10009 before 2027-03-10 belongs to nobody, so its day is under the
// card. An in on 10001 and an out on 10009 make one 480-minute day for E1.
TEST(DayPatterns, CardsAndPeople) {
    Check({
        {"a card reissued mid-period counts for each holder on their own days",
         {In("2027-03-14T08:00", "10002"), Out("2027-03-14T16:00", "10002"),
          In("2027-03-15T08:00", "10002"), Out("2027-03-15T16:30", "10002")},
         {"2027-03-14 E2 in 03-14T08:00 out 03-14T16:00 worked 480 break 0",
          "2027-03-15 E3 in 03-15T08:00 out 03-15T16:30 worked 510 break 0"}},
        {"a card nobody holds is reported under the card",
         {In("2027-03-10T08:00", "99999"), Out("2027-03-10T16:00", "99999"),
          In("2027-03-10T09:00", "10002"), Out("2027-03-10T10:00", "10002")},
         {"2027-03-10 E2 in 03-10T09:00 out 03-10T10:00 worked 60 break 0",
          "2027-03-10 card 99999 in 03-10T08:00 out 03-10T16:00 worked 480 break 0"}},
        {"a card before its holder's first day is nobody's",
         {In("2027-03-09T08:00", "10009"), Out("2027-03-09T16:00", "10009")},
         {"2027-03-09 card 10009 in 03-09T08:00 out 03-09T16:00 worked 480 break 0"}},
        {"a card nobody's one day and its holder's the next",
         {In("2027-03-09T08:00", "10009"), Out("2027-03-09T16:00", "10009"),
          In("2027-03-10T08:00", "10009"), Out("2027-03-10T16:00", "10009")},
         {"2027-03-09 card 10009 in 03-09T08:00 out 03-09T16:00 worked 480 break 0",
          "2027-03-10 E1 in 03-10T08:00 out 03-10T16:00 worked 480 break 0"}},
        {"an employee's second card continues the same working day",
         {In("2027-03-10T08:00", "10001"), Out("2027-03-10T16:00", "10009")},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:00 worked 480 break 0"}},
    });
}

// Clocked from 07:53 to 16:07 is 494. With a 15-minute step, the employee's favour takes the in
// down to 07:45 and the out up to 16:15, 510. Up gives 08:00 to 16:15 and down gives 07:45 to
// 16:00, both 495. Nearest gives 08:00 to 16:00, 480, as 07:53 is 7 from 08:00 and 8 from 07:45.
TEST(DayPatterns, Rounding) {
    const std::vector<Clocking> day = {In("2027-03-10T07:53"), Out("2027-03-10T16:07")};
    // Shown times stay as clocked. 07:52:30 shows as 07:52, though by 5 it rounds half way up to
    // 07:55, and 16:07:30 rounds to 16:10, 495. Breaks are not rounded: 12:02 to 12:31 is 29, so
    // 510 less 29 is 481. In autumn, 22:07 summer time goes down to 22:00 and 06:07 winter time up
    // to 06:15, which is 9 hours 15, 555.
    Check({
        {"none by default",
         day,
         {"2027-03-10 E1 in 03-10T07:53 out 03-10T16:07 worked 494 break 0"}},
        {"in the employee's favour: in 07:45, out 16:15",
         day,
         {"2027-03-10 E1 in 03-10T07:53 out 03-10T16:07 worked 510 break 0"},
         Rounded(Rounding::EmployeesFavour, 15)},
        {"up: 08:00 to 16:15",
         day,
         {"2027-03-10 E1 in 03-10T07:53 out 03-10T16:07 worked 495 break 0"},
         Rounded(Rounding::Up, 15)},
        {"down: 07:45 to 16:00",
         day,
         {"2027-03-10 E1 in 03-10T07:53 out 03-10T16:07 worked 495 break 0"},
         Rounded(Rounding::Down, 15)},
        {"nearest: 08:00 to 16:00",
         day,
         {"2027-03-10 E1 in 03-10T07:53 out 03-10T16:07 worked 480 break 0"},
         Rounded(Rounding::Nearest, 15)},
        {"nearest, half way goes up: 07:55 to 16:10",
         {In("2027-03-10T07:52:30"), Out("2027-03-10T16:07:30")},
         {"2027-03-10 E1 in 03-10T07:52 out 03-10T16:07 worked 495 break 0"},
         Rounded(Rounding::Nearest, 5)},
        {"a time on the step stays",
         {In("2027-03-10T08:00"), Out("2027-03-10T16:00")},
         {"2027-03-10 E1 in 03-10T08:00 out 03-10T16:00 worked 480 break 0"},
         Rounded(Rounding::EmployeesFavour, 30)},
        {"breaks are taken as clocked",
         {In("2027-03-10T07:53"), BreakOut("2027-03-10T12:02"), BreakIn("2027-03-10T12:31"),
          Out("2027-03-10T16:07")},
         {"2027-03-10 E1 in 03-10T07:53 out 03-10T16:07 worked 481 break 29"},
         Rounded(Rounding::EmployeesFavour, 15)},
        {"the night of the autumn change: 22:00 (summer) to 06:15 (winter)",
         {In("2027-10-30T22:07"), Out("2027-10-31T06:07")},
         {"2027-10-30 E1 in 10-30T22:07 out 10-31T06:07 worked 555 break 0"},
         Rounded(Rounding::EmployeesFavour, 15)},
    });
}

}  // namespace
}  // namespace kelo::attendance
