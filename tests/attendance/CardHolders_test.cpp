// Who held a card on a date, and the lists refused with the rows at fault.

#include <gtest/gtest.h>

#include <stdexcept>

#include "attendance/CardHolders.h"

namespace kelo::attendance {
namespace {

// Card 10002 passes from E100 to E200 between 2027-03-14 and 2027-03-15. Each period takes in both
// its bounds, and an empty bound is open. "1000" checks that only a whole card number matches.
TEST(CardHolders, AReissuedCardBelongsToEachHolderOnTheirOwnDays) {
    // Each row gives card, employee, name, a fourth text, and then the first and last day, which
    // the messages below call valid_from and valid_to.
    const CardHolders holders({
        {"10002", "E100", "Anna Berg", "Packing", "", "2027-03-14"},
        {"10002", "E200", "Ben Cole", "Dispatch", "2027-03-15", ""},
        {"10003", "E300", "Cem Dag", "Packing", "2027-02-01", "2027-02-28"},
    });
    struct Case {
        const char* card;
        const char* day;
        const char* employee;  // nullptr: nobody
    } cases[] = {
        {"10002", "2020-01-01", "E100"},  {"10002", "2027-03-14", "E100"},
        {"10002", "2027-03-15", "E200"},  {"10002", "2099-12-31", "E200"},
        {"10003", "2027-01-31", nullptr}, {"10003", "2027-02-01", "E300"},
        {"10003", "2027-02-28", "E300"},  {"10003", "2027-03-01", nullptr},
        {"99999", "2027-03-01", nullptr}, {"1000", "2027-03-01", nullptr},
    };
    for (const Case& c : cases) {
        const CardHolder* h = holders.HolderOn(c.card, c.day);
        // A missing holder and an expected nullptr both become "nobody", so two strings are
        // compared. The card and day name a failing case.
        EXPECT_EQ(h ? h->employee : "nobody", c.employee ? c.employee : "nobody")
            << c.card << " " << c.day;
    }
}

// Rows are numbered from 1 in the order given, and the messages must come in this order. Card 7's
// three rows give two overlaps, each naming its lower row number first.
TEST(CardHolders, ProblemsNameTheirRows) {
    struct Case {
        std::vector<CardHolder> rows;
        std::vector<std::string> messages;
    } cases[] = {
        {{{"", "E1", "A", "", "", ""}, {"10001", "", "B", "", "", ""}},
         {"row 1: no card", "row 2: no employee number"}},
        {{{"10001", "E1", "A", "", "2027-02-30", "27-03-01"}},
         {"row 1: \"2027-02-30\" is not a date (yyyy-mm-dd)",
          "row 1: \"27-03-01\" is not a date (yyyy-mm-dd)"}},
        {{{"10001", "E1", "A", "", "2027-03-15", "2027-03-14"}},
         {"row 1: valid_to 2027-03-14 is before valid_from 2027-03-15"}},
        // Sharing one day is an overlap; the day after is not.
        {{{"10002", "E100", "A", "", "", "2027-03-15"},
          {"10002", "E200", "B", "", "2027-03-15", ""},
          {"10003", "E100", "A", "", "", "2027-03-15"},
          {"10003", "E300", "C", "", "2027-03-16", ""}},
         {"card 10002: rows 1 and 2 overlap (E100 from the start to 2027-03-15; E200 from "
          "2027-03-15 to open end)"}},
        // A long period covering two later ones overlaps both; rows in any order.
        {{{"7", "E3", "C", "", "2027-05-01", "2027-05-31"},
          {"7", "E1", "A", "", "2027-01-01", ""},
          {"7", "E2", "B", "", "2027-03-01", "2027-03-31"}},
         {"card 7: rows 1 and 2 overlap (E3 from 2027-05-01 to 2027-05-31; E1 from 2027-01-01 "
          "to open end)",
          "card 7: rows 2 and 3 overlap (E1 from 2027-01-01 to open end; E2 from 2027-03-01 to "
          "2027-03-31)"}},
        // Two open-ended periods of one card.
        {{{"8", "E1", "A", "", "", ""}, {"8", "E2", "B", "", "", ""}},
         {"card 8: rows 1 and 2 overlap (E1 from the start to open end; E2 from the start to "
          "open end)"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> messages;
        for (const CardHolderProblem& p : ValidateCardHolders(c.rows))
            messages.push_back(p.message);
        EXPECT_EQ(messages, c.messages);
        // Every list here has a problem, and each must also be refused by the constructor.
        EXPECT_THROW(CardHolders{c.rows}, std::invalid_argument);
    }
}

// The card's two periods share only 2027-06-30, which gives one problem for rows 2 and 3. Card 1's
// row is not in it.
TEST(CardHolders, AnOverlapCarriesBothRowNumbers) {
    const std::vector<CardHolderProblem> problems = ValidateCardHolders({
        {"1", "E1", "A", "", "", ""},
        {"2", "E2", "B", "", "2027-01-01", "2027-06-30"},
        {"2", "E3", "C", "", "2027-06-30", ""},
    });
    // ASSERT stops the test before problems[0] would be read from an empty list.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rows, (std::vector<size_t>{2, 3}));
}

}  // namespace
}  // namespace kelo::attendance
