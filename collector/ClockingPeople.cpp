/*
 * Gives each stored clocking the employee number and name of its card's holder, and a log type
 * taken from the key meanings. ClockingPeople keeps both. Find combines the holder lookup with the
 * key's meaning, and PeopleOf loads the holders from a store.
 */
#include "collector/ClockingPeople.h"

#include "collector/StoredPeople.h"

namespace kelo::collector {

namespace {

delivery::LogType LogTypeOf(const attendance::KeyMeanings& keys, int key) {
    // When the site's clockings alternate, every key gives Unknown, whatever the meaning table
    // says.
    if (keys.alternate) return delivery::LogType::Unknown;
    switch (keys.Of(key)) {
        case attendance::Meaning::In:
        case attendance::Meaning::BreakIn:
            return delivery::LogType::In;
        case attendance::Meaning::Out:
        case attendance::Meaning::BreakOut:
            return delivery::LogType::Out;
        // An ignored key falls out of the switch and gives Unknown.
        case attendance::Meaning::Ignore:
            break;
    }
    return delivery::LogType::Unknown;
}

}  // namespace

ClockingPeople::ClockingPeople(attendance::CardHolders holders, const attendance::KeyMeanings& keys)
    : holders_(std::move(holders)), keys_(keys) {}

PersonOfClocking ClockingPeople::Find(const store::StoredClocking& clocking) const {
    PersonOfClocking person;
    // When no holder is found, the employee and the name stay "".
    if (const attendance::CardHolder* holder = HolderOf(holders_, clocking)) {
        person.employee = holder->employee;
        person.name = holder->name;
    }
    person.logType = LogTypeOf(keys_, clocking.row.record.key);
    return person;
}

ClockingPeople PeopleOf(store::StoreBackend& store, const attendance::KeyMeanings& keys) {
    return ClockingPeople(StoredCardHolders(store), keys);
}

}  // namespace kelo::collector
