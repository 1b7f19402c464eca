#pragma once
// What a period read must hand over: the whole store, in the readers' order,
// cut to the filter (a clocking without a readable timestamp is in no
// period), and the clockings as text to compare, each with all it carries.

#include <string>
#include <vector>

#include "store/StoreBackend.h"

namespace kelo::store::test {

inline std::vector<StoredClocking> CutToPeriod(const std::vector<StoredClocking>& all,
                                               const ClockingFilter& f) {
    std::vector<StoredClocking> cut;
    for (const StoredClocking& c : all)
        if (!c.row.timestamp.empty() && (f.from.empty() || c.row.timestamp >= f.from) &&
            (f.to.empty() || c.row.timestamp.substr(0, 10) <= f.to) &&
            (f.terminal.empty() || c.terminal == f.terminal) &&
            (f.card.empty() || c.row.record.card == f.card))
            cut.push_back(c);
    return cut;
}

inline std::string Described(const std::vector<StoredClocking>& clockings) {
    std::string text;
    for (const StoredClocking& c : clockings)
        text += c.id + " " + c.terminal + "/" + std::to_string(c.terminalNumber) + " " +
                std::to_string(c.download) + ":" + std::to_string(c.row.position) + " " +
                c.row.record.card + " " + std::to_string(c.row.record.key) + " " +
                c.row.record.date + " " + c.row.record.time + " " + c.row.timestamp +
                (c.row.yearInferred ? " inferred" : "") +
                (c.row.possibleRepeat ? " flagged " : " ") + c.timeZone + "\n";
    return text;
}

}  // namespace kelo::store::test
