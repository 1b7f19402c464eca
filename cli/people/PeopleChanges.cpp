/*
 * Compares the stored list of card holders with an imported file, matching rows on the pair of
 * card and first day, then turns the outcome into text. ComparePeople indexes the stored rows by
 * that pair and walks the file's rows against the index, taking out each match. Whatever is left
 * in the index at the end was removed. DescribeChanges and ChangeCounts only format the result.
 */
#include "people/PeopleChanges.h"

#include <map>

namespace kelo::cli {

namespace {

using Key = std::pair<std::string, std::string>;  // card, first day

std::string Describe(const store::PersonRow& p) {
    return "card " + p.card + ": " + p.employee + " " + p.name +
           (p.department.empty() ? "" : " (" + p.department + ")") + ", " +
           (p.validFrom.empty() ? "from the start" : "from " + p.validFrom) + " " +
           (p.validTo.empty() ? "on" : "to " + p.validTo);
}

}  // namespace

PeopleChanges ComparePeople(const std::vector<store::PersonRow>& stored,
                            const std::vector<store::PersonRow>& file) {
    std::map<Key, const store::PersonRow*> before;
    // Should two stored rows share a card and first day, the later one takes the slot.
    for (const store::PersonRow& p : stored) before[{p.card, p.validFrom}] = &p;
    PeopleChanges changes;
    for (const store::PersonRow& p : file) {
        const auto found = before.find({p.card, p.validFrom});
        if (found == before.end()) {
            changes.added.push_back(p);
            continue;
        }
        if (*found->second == p)
            ++changes.unchanged;
        else
            changes.changed.push_back({*found->second, p});
        // Erasing the match leaves only stored rows the file never named for removed. A second
        // file row with the same card and first day then counts as added.
        before.erase(found);
    }
    for (const auto& [key, p] : before) changes.removed.push_back(*p);
    return changes;
}

std::string DescribeChanges(const PeopleChanges& c) {
    std::string text;
    for (const store::PersonRow& p : c.added) text += "+ " + Describe(p) + "\n";
    for (const auto& [was, now] : c.changed)
        text += "~ " + Describe(now) + " (was " + Describe(was) + ")\n";
    for (const store::PersonRow& p : c.removed) text += "- " + Describe(p) + "\n";
    return text + ChangeCounts(c) + "\n";
}

std::string ChangeCounts(const PeopleChanges& c) {
    return std::to_string(c.added.size()) + " added, " + std::to_string(c.changed.size()) +
           " changed, " + std::to_string(c.unchanged) + " unchanged, " +
           std::to_string(c.removed.size()) + " removed";
}

}  // namespace kelo::cli
