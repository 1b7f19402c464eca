#pragma once
// The late-bound members every keyed collection of the library shows the same
// way: Item by position or key, Count, and the hidden enumerator. A class C
// qualifies when it has Item(IndexKey), Count() and a NewEnum() that can be
// walked with a range-for; each class gives the ids its interface uses.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Dispatch.h"

namespace kelo::dispatch::detail {

// Item(vntIndexKey) as a property get giving an object of `itemType`.
template <class C>
Slot CollectionItem(int32_t dispid, std::string_view itemType) {
    return Members<C>::Get("Item", dispid, itemType,
                           [](C& c, Args& a) { return FromObject(c.Item(AsIndexKey(a[0]))); },
                           {{"vntIndexKey", "Variant", true}});
}

template <class C>
Slot CollectionCount(int32_t dispid) {
    return Members<C>::Get("Count", dispid, "Long", [](C& c, Args&) -> Value { return c.Count(); });
}

// The enumerator over the items as they are at the call.
template <class C>
Slot CollectionNewEnum() {
    return Members<C>::Get(
        "NewEnum", kDispidNewEnum, "IUnknown",
        [](C& c, Args&) -> Value {
            std::vector<Value> items;
            for (const auto& item : c.NewEnum()) items.push_back(FromObject(item));
            return MakeEnumerator(std::move(items));
        },
        {}, kHidden);
}

// An item's slots: the Key property every item of a keyed collection has
// (get, then let, under the same id in every item class), then `rest`.
template <class I>
std::vector<Slot> KeyedItemSlots(std::vector<Slot> rest) {
    using M = Members<I>;
    std::vector<Slot> slots = {
        M::Get("Key", 0x40030000, "String", [](I& i, Args&) -> Value { return i.Key(); }),
        M::Let("Key", 0x40030000, "String",
               [](I& i, Args& a) -> Value {
                   i.SetKey(AsText(a[0]));
                   return {};
               }),
    };
    for (Slot& slot : rest) slots.push_back(std::move(slot));
    return slots;
}

}  // namespace kelo::dispatch::detail
