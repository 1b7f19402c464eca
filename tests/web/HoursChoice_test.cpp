// The hours page's choice from its query: the default month, a period
// given by one end, the bounds of a period, and the query that asks for a
// choice again.

#include "web/pages/HoursChoice.h"

#include <gtest/gtest.h>

namespace kelo::web::test {
namespace {

// Wraps the fields in a request with nothing else set, so each case hands ParseHoursChoice only
// its query parameters.
httplib::Request Query(const httplib::Params& params) {
    httplib::Request request;
    request.params = params;
    return request;
}

TEST(HoursChoice, PeriodsFromTheQuery) {
    struct Case {
        const char* what;
        httplib::Params query;
        const char* today;
        const char* from;
        const char* to;
    };
    // Each case gives the query, today's time and the bounds expected. Where both ends are given,
    // today is "x", which shows it is not read then. With one end the other is filled in from that
    // end's month, not today's: "from" 2025-04-15 with today in March gives 2025-04-15 to
    // 2025-04-30.
    const Case cases[] = {
        {"nothing: the month of today", {}, "2025-03-10T12:00:00", "2025-03-01", "2025-03-31"},
        {"a leap February", {}, "2024-02-29T23:59:00", "2024-02-01", "2024-02-29"},
        {"December runs to the year's end", {}, "2025-12-01T00:00:00", "2025-12-01", "2025-12-31"},
        {"only from: to the end of its month",
         {{"from", "2025-04-15"}},
         "2025-03-10",
         "2025-04-15",
         "2025-04-30"},
        {"only to: from the start of its month",
         {{"to", "2025-02-14"}},
         "2025-03-10",
         "2025-02-01",
         "2025-02-14"},
        {"one day",
         {{"from", "2025-03-05"}, {"to", "2025-03-05"}},
         "x",
         "2025-03-05",
         "2025-03-05"},
        {"a leap year whole is 366 days",
         {{"from", "2024-01-01"}, {"to", "2024-12-31"}},
         "x",
         "2024-01-01",
         "2024-12-31"},
        {"slashes as the command takes them",
         {{"from", "2025/03/01"}, {"to", "2025/03/02"}},
         "x",
         "2025-03-01",
         "2025-03-02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With an empty query the period is today's whole month, so 2024-02-29T23:59:00 gives
        // 2024-02-01 to 2024-02-29.
        const HoursChoiceOrError parsed = ParseHoursChoice(Query(c.query), c.today);
        ASSERT_TRUE(parsed.choice) << parsed.error;
        EXPECT_EQ(parsed.choice->from, c.from);
        EXPECT_EQ(parsed.choice->to, c.to);
    }
}

TEST(HoursChoice, RefusedPeriodsSayWhy) {
    struct Case {
        httplib::Params query;
        const char* why;
    };
    // Inclusive lengths decide the limit: 2024-01-01 to 2025-01-01 is 367 days and is refused,
    // while the whole of 2024 (366 days) is accepted above. A date with a time after it is refused
    // as well.
    const Case cases[] = {
        {{{"from", "2025-03-02"}, {"to", "2025-03-01"}}, "begins (2025-03-02) after it ends"},
        {{{"from", "2024-01-01"}, {"to", "2025-01-01"}}, "at most 366 days"},
        {{{"from", "2025-02-30"}}, "\"2025-02-30\" is not a date"},
        {{{"to", "tomorrow"}}, "\"tomorrow\" is not a date"},
        {{{"from", "2025-03-01T00:00"}}, "is not a date"},
    };
    for (const Case& c : cases) {
        const HoursChoiceOrError parsed = ParseHoursChoice(Query(c.query), "2025-03-10");
        EXPECT_FALSE(parsed.choice) << c.why;
        // Only part of the error must match, so the message may carry more text around the reason.
        EXPECT_NE(parsed.error.find(c.why), std::string::npos) << parsed.error;
    }
}

TEST(HoursChoice, TheQueryAsksForTheSameChoiceAgain) {
    // The department holds '&', '/', '=' and spaces, which must survive being put into a query and
    // parsed back.
    const httplib::Params query = {{"from", "2025-03-01"},
                                   {"to", "2025-03-31"},
                                   {"employee", "0042"},
                                   {"department", "R&D / night shift=2"}};
    const HoursChoiceOrError first = ParseHoursChoice(Query(query), "2025-03-10");
    ASSERT_TRUE(first.choice);
    const std::string text = HoursQuery(*first.choice);
    // The query text holds no raw space, so every space in the fields was encoded.
    EXPECT_EQ(text.find(' '), std::string::npos) << text;
    httplib::Params again;
    httplib::detail::parse_query_text(text, again);
    // A different today shows that the query holds both ends explicitly rather than leaning on the
    // default month.
    const HoursChoiceOrError second = ParseHoursChoice(Query(again), "2030-01-01");
    ASSERT_TRUE(second.choice);
    EXPECT_EQ(second.choice->from, "2025-03-01");
    EXPECT_EQ(second.choice->to, "2025-03-31");
    EXPECT_EQ(second.choice->filter.employee, "0042");
    EXPECT_EQ(second.choice->filter.department, "R&D / night shift=2");
}

}  // namespace
}  // namespace kelo::web::test
