// The computation as a stream: days handed over as they close, the
// period's totals, and the input and options it refuses.

#include <gtest/gtest.h>

#include <stdexcept>

#include "attendance/HoursComputation.h"

namespace kelo::attendance {
namespace {

// Built once and shared by every test. Cards 10001 and 10002 have holders; card 99999, used below,
// has none.
const CardHolders& People() {
    static const CardHolders people({
        {"10001", "E1", "Ana Lind", "Packing", "", ""},
        {"10002", "E2", "Bo Hahn", "Dispatch", "", ""},
    });
    return people;
}

// The problems of the reading are dropped. These four meanings cover every key the clockings below
// use.
KeyMeanings Keys() {
    return ReadKeyMeanings({{"1", "in"}, {"2", "out"}, {"3", "break-out"}, {"4", "break-in"}})
        .meanings;
}

// The text gets ":00" added, so "2027-03-10 08:00" becomes "2027-03-10 08:00:00". The static
// counter gives every clocking in the file a fresh id, which the refusal test looks for in the
// error.
Clocking At(const char* minute, int key, const char* card, const char* zone = "Europe/Berlin") {
    static int64_t id = 0;
    return {std::string(minute) + ":00", zone, card, key, "gate", std::to_string(++id), false};
}

TEST(HoursComputation, ADayIsHandedOverWhenItsPersonsNextDayBegins) {
    std::vector<std::string> closed;
    HoursComputation hours(People(), Keys(), {}, [&](const DayHours& d) {
        closed.push_back(d.person.employee + " " + d.date);
    });
    hours.Add(At("2027-03-10T08:00", 1, "10001"));
    hours.Add(At("2027-03-10T16:00", 2, "10001"));
    hours.Add(At("2027-03-11T07:00", 1, "10002"));
    // E2's clocking on the 11th does not hand over E1's day of the 10th. The next test shows that
    // the stream is not yet past it.
    EXPECT_TRUE(closed.empty()) << "another person's clocking closes nobody's day";
    hours.Add(At("2027-03-11T08:00", 1, "10001"));
    EXPECT_EQ(closed, (std::vector<std::string>{"E1 2027-03-10"}));
    hours.Finish();
    // The order in which Finish hands over the remaining days is not asserted, so they are sorted
    // before comparing.
    std::sort(closed.begin() + 1, closed.end());
    EXPECT_EQ(closed,
              (std::vector<std::string>{"E1 2027-03-10", "E1 2027-03-11", "E2 2027-03-11"}));
}

// A reader that writes days in date order holds back only what may still
// come: a day that can take no more clockings is handed over as the stream
// passes it, whoever stops clocking.
TEST(HoursComputation, ADayIsHandedOverOnceTheStreamIsPastIt) {
    std::vector<std::string> closed;
    HoursComputation hours(People(), Keys(), {}, [&](const DayHours& d) {
        closed.push_back(d.person.employee + " " + d.date);
    });
    hours.Add(At("2027-03-10T08:00", 1, "10001"));
    hours.Add(At("2027-03-10T16:00", 2, "10001"));  // E1 clocks no more
    hours.Add(At("2027-03-11T08:00", 1, "10002"));
    // A clocking on the 11th does not yet put the 10th beyond reach, so E1's day stays open though
    // E1 clocks no more.
    EXPECT_EQ(hours.EarliestOpenDate(), "2027-03-10");
    EXPECT_TRUE(closed.empty());
    // Both earlier days are now passed and come in date order, E1's 10th before E2's 11th. Only
    // E2's day of the 12th stays open.
    hours.Add(At("2027-03-12T23:00", 1, "10002"));
    EXPECT_EQ(closed, (std::vector<std::string>{"E1 2027-03-10", "E2 2027-03-11"}));
    EXPECT_EQ(hours.EarliestOpenDate(), "2027-03-12");
}

// Only days dated from..to count. E1's shift from February 28 belongs to February, though it ends
// on March 1. The March 1 shift runs 22:00 to 06:00 less a 30 minute break, which gives 480 - 30 =
// 450 worked. The in at 21:59 on the 2nd is never closed, so it makes a second day and the
// exception. E2's second in, a minute after the first, is the double tap, and 480 worked shows the
// shift counted from 08:00.
TEST(HoursComputation, TotalsPerPersonForThePeriod) {
    HoursOptions options;
    options.from = "2027-03-01";
    options.to = "2027-03-31";
    int days = 0;
    HoursComputation hours(People(), Keys(), options, [&](const DayHours&) { ++days; });
    for (const Clocking& c : {
             At("2027-02-28T22:00", 1, "10001"),  // a day of February: not reported
             At("2027-03-01T06:00", 2, "10001"), At("2027-03-01T22:00", 1, "10001"),
             At("2027-03-02T02:00", 3, "10001"), At("2027-03-02T02:30", 4, "10001"),
             At("2027-03-02T06:00", 2, "10001"), At("2027-03-02T21:59", 1, "10001"),
             At("2027-03-03T10:00", 1, "99999"), At("2027-03-03T12:15", 2, "99999"),
             At("2027-03-31T08:00", 1, "10002"), At("2027-03-31T08:01", 1, "10002"),
             At("2027-03-31T16:00", 2, "10002"), At("2027-04-01T08:00", 1, "10002"),
             At("2027-04-01T16:00", 2, "10002"),  // a day of April: not reported
         })
        hours.Add(c);
    const std::vector<PeriodTotals> totals = hours.Finish();
    // 2 + 1 + 1 days reach the callback. The February and April days reach neither the callback
    // nor the totals.
    EXPECT_EQ(days, 4);
    // Card 99999 clocked before E2 in the stream, yet its totals come last.
    ASSERT_EQ(totals.size(), 3u);
    struct Expected {
        const char* employee;
        const char* name;
        const char* card;
        int days;
        int64_t worked, breaks;
        int exceptions;
    } expected[] = {
        {"E1", "Ana Lind", "10001", 2, 450, 30, 1},  // 22:00-06:00 less 30; 21:59 missing out
        {"E2", "Bo Hahn", "10002", 1, 480, 0, 1},    // a double tap
        {"", "", "99999", 1, 135, 0, 0},
    };
    for (size_t i = 0; i < 3; ++i) {
        const PeriodTotals& t = totals[i];
        const Expected& e = expected[i];
        EXPECT_EQ(t.person.employee, e.employee);
        EXPECT_EQ(t.person.name, e.name);
        EXPECT_EQ(t.person.card, e.card);
        EXPECT_EQ(t.days, e.days) << e.card;
        EXPECT_EQ(t.workedMinutes, e.worked) << e.card;
        EXPECT_EQ(t.breakMinutes, e.breaks) << e.card;
        EXPECT_EQ(t.exceptions, e.exceptions) << e.card;
    }
}

// Add must throw std::invalid_argument for each case: a space for T, February 29 outside a leap
// year, an unknown zone, and a stamp earlier in real time than the same person's clocking before
// it.
TEST(HoursComputation, InputThatCannotBePlacedInTimeIsRefused) {
    struct Case {
        std::vector<Clocking> clockings;
        std::string message;  // a part of it
    } cases[] = {
        {{At("2027-03-10 08:00", 1, "10001")}, "not a time (yyyy-mm-ddThh:mm:ss)"},
        {{At("2027-02-29T08:00", 1, "10001")}, "not a time (yyyy-mm-ddThh:mm:ss)"},
        {{At("2027-03-10T08:00", 1, "10001", "Europe/Atlantis")},
         "unknown time zone \"Europe/Atlantis\""},
        // 09:30 in Berlin is 08:30 in London: after 09:00 there by the
        // text, before it in time.
        {{At("2027-03-10T09:00", 1, "10001", "Europe/London"),
          At("2027-03-10T09:30", 2, "10001", "Europe/Berlin")},
         "comes before the clocking before it of the same person"},
    };
    for (const Case& c : cases) {
        HoursComputation hours(People(), Keys(), {}, [](const DayHours&) {});
        try {
            for (const Clocking& clocking : c.clockings) hours.Add(clocking);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const std::invalid_argument& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
            // The refused clocking is always the last of its case, so its id must appear in the
            // message.
            EXPECT_NE(what.find("clocking " + c.clockings.back().id), std::string::npos) << what;
        }
    }
}

// The fields are set by position, so the arguments follow HoursOptions' field order. Every default
// is in range, so each case below varies one value.
HoursOptions Options(int doubleTap, Rounding rounding = Rounding::None, int step = 0,
                     int longestShift = 16, const char* from = "", const char* to = "") {
    return {doubleTap, rounding, step, longestShift, from, to};
}

TEST(HoursComputation, OptionsOutOfTheirRangeAreRefused) {
    struct Case {
        HoursOptions options;
        std::string problem;
    } cases[] = {
        {Options(-1), "the double-tap window must be 0 to 60 minutes"},
        {Options(61), "the double-tap window must be 0 to 60 minutes"},
        {Options(2, Rounding::Up, 0),
         "the rounding step must divide an hour (1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30 or 60 "
         "minutes)"},
        {Options(2, Rounding::EmployeesFavour, 7),
         "the rounding step must divide an hour (1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30 or 60 "
         "minutes)"},
        {Options(2, Rounding::Nearest, 90),
         "the rounding step must divide an hour (1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30 or 60 "
         "minutes)"},
        {Options(2, Rounding::None, 0, 0), "the longest shift must be 1 to 24 hours"},
        {Options(2, Rounding::None, 0, 25), "the longest shift must be 1 to 24 hours"},
        {Options(2, Rounding::None, 0, 16, "2027-13-01"),
         "\"2027-13-01\" is not a date (yyyy-mm-dd)"},
        {Options(2, Rounding::None, 0, 16, "2027-03-31", "2027-03-01"),
         "the period ends 2027-03-01, before it begins 2027-03-31"},
    };
    for (const Case& c : cases) {
        // Equality with a one-element vector rules out any further problem. The constructor must
        // throw for the same options.
        EXPECT_EQ(ValidateHoursOptions(c.options), std::vector<std::string>{c.problem});
        EXPECT_THROW(HoursComputation(People(), Keys(), c.options, {}), std::invalid_argument)
            << c.problem;
    }
    // A step of 0 passes when rounding is None, though it is refused with Up.
    EXPECT_TRUE(ValidateHoursOptions(Options(2, Rounding::None, 0)).empty())
        << "no step without rounding";
    // The range ends pass: a double-tap window of 0 minutes, a step of 60 minutes and a longest
    // shift of 24 hours.
    EXPECT_TRUE(ValidateHoursOptions(Options(0, Rounding::Up, 60, 24)).empty());
}

// Only the exact lower-case words parse; anything else, such as "Up" or the empty string, gives
// nullopt.
TEST(HoursComputation, RoundingWords) {
    EXPECT_EQ(ParseRounding("none"), Rounding::None);
    EXPECT_EQ(ParseRounding("up"), Rounding::Up);
    EXPECT_EQ(ParseRounding("down"), Rounding::Down);
    EXPECT_EQ(ParseRounding("nearest"), Rounding::Nearest);
    EXPECT_EQ(ParseRounding("favour"), Rounding::EmployeesFavour);
    EXPECT_EQ(ParseRounding("Up"), std::nullopt);
    EXPECT_EQ(ParseRounding(""), std::nullopt);
}

}  // namespace
}  // namespace kelo::attendance
