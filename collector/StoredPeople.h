#pragma once
// The store's list of who held which card when, for the readers and the
// destinations to name the holder of each clocking's card on its day.

#include "attendance/CardHolders.h"
#include "store/People.h"
#include "store/StoreBackend.h"

namespace kelo::collector {

attendance::CardHolder ToCardHolder(const store::PersonRow& row);

// Raises StoreError when the stored list breaks the rules an import keeps
// (other software wrote it).
attendance::CardHolders StoredCardHolders(store::StoreBackend& store);

// The holder of the clocking's card on its day; nullptr when nobody held
// it, or when the clocking has no readable day.
const attendance::CardHolder* HolderOf(const attendance::CardHolders& holders,
                                       const store::StoredClocking& clocking);

}  // namespace kelo::collector
