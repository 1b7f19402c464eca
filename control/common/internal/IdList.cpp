/*
 * Splits the text at commas and reads each part as one number or a dash range of one- or two-digit
 * numbers, adding every id not yet listed; the first bad part ends the parse, and its reason goes
 * to `why` when one is given.
 */
#include "common/internal/IdList.h"

#include <algorithm>

namespace kelo::detail {

namespace {

std::optional<int> SmallNumber(std::string_view text) {
    // More than two digits fails, so "007" is refused while "07" reads as 7.
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<std::vector<int>> ParseIdList(std::string_view text, std::string* why) {
    auto fail = [&](std::string reason) -> std::optional<std::vector<int>> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    std::vector<int> ids;
    if (text.empty()) return fail("no terminal number given");
    size_t start = 0;
    // The <= gives a trailing comma one more, empty part, so "1," fails instead of passing.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string_view part = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        size_t dash = part.find('-');
        std::optional<int> from = SmallNumber(part.substr(0, dash));
        // Without a dash, `to` equals `from`, so "5" becomes the range 5-5; "4-" and "-4" each
        // leave an empty side and fail.
        std::optional<int> to =
            dash == std::string_view::npos ? from : SmallNumber(part.substr(dash + 1));
        if (!from || !to) return fail("\"" + std::string(part) + "\" is not a number or a range");
        if (*from > 31 || *to > 31)
            return fail("\"" + std::string(part) + "\": terminal numbers are 0 to 31");
        if (*to < *from) return fail("\"" + std::string(part) + "\": the range runs backwards");
        // A linear search drops repeats, so "3,1-4" yields 3,1,2,4.
        for (int id = *from; id <= *to; ++id)
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return ids;
}

}  // namespace kelo::detail
