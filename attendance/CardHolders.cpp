/*
 * Checks a list of card holders and answers who held a card on a given day. ValidateCardHolders
 * checks each row on its own, then groups the rows that passed by card, sorts each group by start
 * and reports every pair of periods that share a day, with all problems sorted by their rows. The
 * CardHolders constructor runs that check and throws on any problem, then keeps per card the row
 * positions sorted by start, which HolderOn scans. Dates are compared as texts, which holds only
 * for the "yyyy-mm-dd" form that IsCalendarDay checks.
 */
#include "attendance/CardHolders.h"

#include <algorithm>
#include <stdexcept>

#include "attendance/WallClock.h"

namespace kelo::attendance {

namespace {

// Spells empty bounds as "the start" and "open end" so an overlap message never shows a blank
// date.
std::string Period(const CardHolder& h) {
    return h.employee + " from " + (h.validFrom.empty() ? "the start" : h.validFrom) + " to " +
           (h.validTo.empty() ? "open end" : h.validTo);
}

// An empty start is before every day, an empty end after every day; ISO
// dates compare as texts.
bool StartsBefore(const CardHolder& a, const CardHolder& b) {
    // When either start is empty, `a` comes first only if its start alone is empty; two empty
    // starts compare equal, so the stable sort keeps their list order.
    if (a.validFrom.empty() || b.validFrom.empty())
        return a.validFrom.empty() && !b.validFrom.empty();
    return a.validFrom < b.validFrom;
}

// True when the period of `earlier` (which does not start after `later`)
// reaches the first day of `later`.
bool Reaches(const CardHolder& earlier, const CardHolder& later) {
    // Both days are included: an end of 2024-04-01 reaches a start of 2024-04-01, while an end of
    // 2024-03-31 does not.
    return earlier.validTo.empty() || later.validFrom.empty() || earlier.validTo >= later.validFrom;
}

}  // namespace

std::vector<CardHolderProblem> ValidateCardHolders(const std::vector<CardHolder>& holders,
                                                   const RowNames& names) {
    // Falls back to the 1-based position when `names.numbers` has no entry for the row: i = 4 with
    // no numbers gives "5".
    auto number = [&names](size_t i) {
        return std::to_string(i < names.numbers.size() ? names.numbers[i] : i + 1);
    };
    std::vector<CardHolderProblem> problems;
    std::unordered_map<std::string, std::vector<size_t>> byCard;
    for (size_t i = 0; i < holders.size(); ++i) {
        const CardHolder& h = holders[i];
        const std::string row = names.word + " " + number(i) + ": ";
        // The problem count before this row's checks, so later steps can tell whether this row has
        // failed already.
        const size_t before = problems.size();
        if (h.card.empty()) problems.push_back({{i + 1}, row + "no card"});
        if (h.employee.empty()) problems.push_back({{i + 1}, row + "no employee number"});
        for (const std::string* day : {&h.validFrom, &h.validTo})
            if (!day->empty() && !IsCalendarDay(*day))
                problems.push_back({{i + 1}, row + "\"" + *day + "\" is not a date (yyyy-mm-dd)"});
        // Ends and starts are compared only when both are real dates, so a bad date never brings a
        // second, meaningless message.
        if (problems.size() == before && !h.validFrom.empty() && !h.validTo.empty() &&
            h.validTo < h.validFrom)
            problems.push_back(
                {{i + 1}, row + "valid_to " + h.validTo + " is before valid_from " + h.validFrom});
        // Only rows without problems enter the overlap check, so a refused row is never also named
        // in an overlap.
        if (problems.size() == before) byCard[h.card].push_back(i);
    }

    // Periods in order of their start: each one must begin after the
    // latest end seen so far on that card.
    for (auto& [card, rows] : byCard) {
        std::stable_sort(rows.begin(), rows.end(),
                         [&](size_t a, size_t b) { return StartsBefore(holders[a], holders[b]); });
        // Every earlier row stays in `open`, not only the one ending latest, so each overlapping
        // pair is named: a period with an open end overlaps every later one on the card.
        std::vector<size_t> open;  // earlier rows, any of which may still reach the next
        for (size_t row : rows) {
            for (size_t earlier : open) {
                if (!Reaches(holders[earlier], holders[row])) continue;
                // The smaller position comes first, so the pair's rows and its message follow list
                // order whatever the start order was.
                const size_t a = std::min(earlier, row), b = std::max(earlier, row);
                problems.push_back({{a + 1, b + 1},
                                    "card " + card + ": " + names.word + "s " + number(a) +
                                        " and " + number(b) + " overlap (" + Period(holders[a]) +
                                        "; " + Period(holders[b]) + ")"});
            }
            open.push_back(row);
        }
    }
    // Rows compare as vectors: a problem of row {3} sorts before the pair {3, 5}, and that pair
    // before {4}.
    std::sort(
        problems.begin(), problems.end(),
        [](const CardHolderProblem& a, const CardHolderProblem& b) { return a.rows < b.rows; });
    return problems;
}

CardHolders::CardHolders(std::vector<CardHolder> holders) : holders_(std::move(holders)) {
    // Default row names, so a refused list names its rows "row N".
    const std::vector<CardHolderProblem> problems = ValidateCardHolders(holders_);
    if (!problems.empty()) {
        std::string message = "card holders refused:";
        for (const CardHolderProblem& p : problems) message += "\n  " + p.message;
        throw std::invalid_argument(message);
    }
    // Validation leaves at most one empty start per card and no two equal starts, because those
    // would share a day; so an unstable sort gives the same order here.
    for (size_t i = 0; i < holders_.size(); ++i) byCard_[holders_[i].card].push_back(i);
    for (auto& [card, rows] : byCard_)
        std::sort(rows.begin(), rows.end(),
                  [&](size_t a, size_t b) { return StartsBefore(holders_[a], holders_[b]); });
}

// The transparent hash and std::equal_to<> let a string_view find the card without building a
// string.
const CardHolder* CardHolders::HolderOn(std::string_view card, std::string_view day) const {
    const auto found = byCard_.find(card);
    if (found == byCard_.end()) return nullptr;
    for (size_t i : found->second) {
        const CardHolder& h = holders_[i];
        // Periods of a card share no day, so at most one matches and the first found is the only
        // one.
        if ((h.validFrom.empty() || h.validFrom <= day) && (h.validTo.empty() || day <= h.validTo))
            return &h;
    }
    // The card is unknown, or the day falls before, between or after its periods.
    return nullptr;
}

}  // namespace kelo::attendance
