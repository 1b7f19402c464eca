#pragma once
// Payroll's list of who holds which card, as `kelo people import` reads it:
// UTF-8 CSV (RFC 4180) with the header line
//
//   card,employee,name,department,valid_from,valid_to
//
// and a row per card and holder; valid_from and valid_to are "yyyy-mm-dd"
// (both days included) or empty for no limit. A card reissued to someone
// else has a row per holder, their periods apart.

#include <string>
#include <string_view>
#include <vector>

#include "store/People.h"

namespace kelo::cli {

constexpr const char* kPeopleHeader = "card,employee,name,department,valid_from,valid_to";

// The rows in the order of the file. Raises UsageError naming `source` and
// the line of every problem: text that is not UTF-8, a header other than
// the one above, a row without six fields, card or employee, a date that is
// not one, a period that ends before it begins, two periods of a card that
// share a day.
std::vector<store::PersonRow> ParsePeopleCsv(std::string_view text, const std::string& source);

}  // namespace kelo::cli
