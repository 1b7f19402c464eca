#pragma once
// The late-bound members the alarm, department and shift tables share. The
// members stand in the same order in each table, but every table numbers
// them its own way, so the ids are given per table.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Dispatch.h"
#include "common/internal/CollectionSlots.h"

namespace kelo::dispatch::detail {

struct TableIds {
    int32_t clear;
    int32_t commit;
    int32_t refresh;
    int32_t add;
    int32_t item;
    int32_t count;
    int32_t remove;
};

// The members of table T in interface order: `leading` (what a table shows
// before the shared members, if anything), Clear, Commit, Refresh, Add, Item,
// Count, Remove and the hidden NewEnum. Add is each table's own: `add` is its
// invoker and `addParams` its parameters; it gives an object of `itemType`,
// as Item does.
template <class T>
std::vector<Slot> TableSlots(std::vector<Slot> leading, const TableIds& ids,
                             std::string_view itemType, typename Members<T>::Fn add,
                             std::vector<Param> addParams) {
    using M = Members<T>;
    std::vector<Slot> slots = std::move(leading);
    slots.push_back(M::Method("Clear", ids.clear, "", [](T& t, Args&) -> Value {
        t.Clear();
        return {};
    }));
    slots.push_back(M::Method("Commit", ids.commit, "Boolean",
                              [](T& t, Args&) { return FromBool(t.Commit()); }));
    slots.push_back(M::Method("Refresh", ids.refresh, "Boolean",
                              [](T& t, Args&) { return FromBool(t.Refresh()); }));
    slots.push_back(M::Method("Add", ids.add, itemType, add, std::move(addParams)));
    slots.push_back(CollectionItem<T>(ids.item, itemType));
    slots.push_back(CollectionCount<T>(ids.count));
    slots.push_back(M::Method("Remove", ids.remove, "",
                              [](T& t, Args& a) -> Value {
                                  t.Remove(AsIndexKey(a[0]));
                                  return {};
                              },
                              {{"vntIndexKey", "Variant", true}}));
    slots.push_back(CollectionNewEnum<T>());
    return slots;
}

}  // namespace kelo::dispatch::detail
