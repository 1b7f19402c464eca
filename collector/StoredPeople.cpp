/*
 * Turns the store's person rows into CardHolders and finds a clocking's holder by its card and by
 * the first ten characters of its timestamp, taken as its day.
 */
#include "collector/StoredPeople.h"

#include <stdexcept>

namespace kelo::collector {

attendance::CardHolder ToCardHolder(const store::PersonRow& r) {
    return {r.card, r.employee, r.name, r.department, r.validFrom, r.validTo};
}

attendance::CardHolders StoredCardHolders(store::StoreBackend& store) {
    std::vector<attendance::CardHolder> holders;
    for (const store::PersonRow& row : store.People()) holders.push_back(ToCardHolder(row));
    try {
        return attendance::CardHolders(std::move(holders));
    } catch (const std::invalid_argument& e) {
        // A list the CardHolders constructor rejects becomes a StoreError, so callers handle it
        // like any other store failure.
        throw store::StoreError(std::string("the people in the store: ") + e.what() +
                                " (import the list again: kelo people import)");
    }
}

const attendance::CardHolder* HolderOf(const attendance::CardHolders& holders,
                                       const store::StoredClocking& c) {
    // A timestamp shorter than ten characters, an empty one for example, gives no day to look up.
    if (c.row.timestamp.size() < 10) return nullptr;
    return holders.HolderOn(c.row.record.card, std::string_view(c.row.timestamp).substr(0, 10));
}

}  // namespace kelo::collector
