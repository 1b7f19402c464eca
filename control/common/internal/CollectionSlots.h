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

}  // namespace kelo::dispatch::detail
