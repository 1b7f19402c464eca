#pragma once
// What an import of payroll's list changes in the store. The file is the
// whole list: a row of the store that the file no longer has is removed.
// Rows are matched by card and first day (valid_from): the same card and
// first day with another holder, name, department or last day is a change.

#include <string>
#include <vector>

#include "store/People.h"

namespace kelo::cli {

struct PeopleChanges {
    std::vector<store::PersonRow> added;
    // Before and after.
    std::vector<std::pair<store::PersonRow, store::PersonRow>> changed;
    std::vector<store::PersonRow> removed;
    size_t unchanged = 0;

    bool Any() const { return !added.empty() || !changed.empty() || !removed.empty(); }
};

PeopleChanges ComparePeople(const std::vector<store::PersonRow>& stored,
                            const std::vector<store::PersonRow>& file);

// A line per change ("+ ", "~ ", "- " and the row), then the counts:
// "3 added, 1 changed, 12 unchanged, 2 removed".
std::string DescribeChanges(const PeopleChanges& changes);
// "3 added, 1 changed, 12 unchanged, 2 removed".
std::string ChangeCounts(const PeopleChanges& changes);

}  // namespace kelo::cli
