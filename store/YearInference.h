#pragma once
// Dates of clockings. A record in the short layout carries month and day
// only: its year is the one that puts the date latest without passing the
// day of the download, so a download on 2025/01/03 reads 12/30 as
// 2024/12/30 and 01/02 as 2025/01/02. February 29 goes to the last leap
// year whose February 29 is not after the download. Such a year is marked
// as inferred. A record that keeps its year is taken as it came.

#include <optional>
#include <string>
#include <string_view>

namespace kelo::store {

struct CivilDate {
    int year = 0;
    int month = 0;
    int day = 0;
    auto operator<=>(const CivilDate&) const = default;
};

bool IsLeapYear(int year);

struct ResolvedDate {
    CivilDate date;
    bool yearInferred = false;
};

// The date of a record's date text ("mm/dd" or "yyyy/mm/dd"); nothing when
// the text is not a real date.
std::optional<ResolvedDate> ResolveDate(std::string_view dateText, CivilDate downloadDay);

// "yyyy-mm-ddThh:mm:00" for the record's date and "hh:mm" time, or "" when
// either is unreadable. `yearInferred` is set when the year was inferred.
std::string ResolveTimestamp(std::string_view dateText, std::string_view timeText,
                             CivilDate downloadDay, bool* yearInferred);

}  // namespace kelo::store
