// The late-bound interfaces of ShiftTable and ShiftItem, in slot order.

#include "common/Dispatch.h"
#include "tables/ShiftTable.h"

namespace kelo::dispatch {

template <>
const ClassInfo& DispatchClass<ShiftTable>() {
    using M = Members<ShiftTable>;
    using T = ShiftTable;
    static const ClassInfo info(
        "ShiftTable", "The shift table of the device.",
        {
            M::Get("OrgData", 0x68030001, "String",
                   [](T& t, Args&) -> Value { return t.OrgData(); }),
            M::Method("Clear", 0x60030003, "",
                      [](T& t, Args&) -> Value {
                          t.Clear();
                          return {};
                      }),
            M::Method("Commit", 0x60030004, "Boolean",
                      [](T& t, Args&) { return FromBool(t.Commit()); }),
            M::Method("Refresh", 0x60030005, "Boolean",
                      [](T& t, Args&) { return FromBool(t.Refresh()); }),
            M::Method("Add", 0x60030006, "ShiftItem",
                      [](T& t, Args& a) {
                          return FromObject(
                              t.Add(AsText(a[0]), AsInt16(a[1]), AsBool(a[2]), AsInt16(a[3])));
                      },
                      {{"ShiftTime", "String"},
                       {"LockKey", "Integer"},
                       {"AutoLock", "Boolean", false, Value{int32_t{-1}}},
                       {"Delay", "Integer", false, Value{int32_t{5}}}}),
            M::Get("Item", kDispidValue, "ShiftItem",
                   [](T& t, Args& a) { return FromObject(t.Item(AsIndexKey(a[0]))); },
                   {{"vntIndexKey", "Variant", true}}),
            M::Get("Count", 0x68030000, "Long", [](T& t, Args&) -> Value { return t.Count(); }),
            M::Method("Remove", 0x60030007, "",
                      [](T& t, Args& a) -> Value {
                          t.Remove(AsIndexKey(a[0]));
                          return {};
                      },
                      {{"vntIndexKey", "Variant", true}}),
            M::Get(
                "NewEnum", kDispidNewEnum, "IUnknown",
                [](T& t, Args&) -> Value {
                    std::vector<Value> items;
                    for (const auto& item : t.NewEnum()) items.push_back(FromObject(item));
                    return MakeEnumerator(std::move(items));
                },
                {}, kHidden),
        });
    return info;
}

template <>
const ClassInfo& DispatchClass<ShiftItem>() {
    using M = Members<ShiftItem>;
    using I = ShiftItem;
    static const ClassInfo info(
        "ShiftItem", "One entry of the shift table.",
        {
            M::Get("Key", 0x40030000, "String", [](I& i, Args&) -> Value { return i.Key(); }),
            M::Let("Key", 0x40030000, "String",
                   [](I& i, Args& a) -> Value {
                       i.SetKey(AsText(a[0]));
                       return {};
                   }),
            M::Let("Delay", 0x68030002, "Integer",
                   [](I& i, Args& a) -> Value {
                       i.SetDelay(AsInt16(a[0]));
                       return {};
                   }),
            M::Get("Delay", 0x68030002, "Integer",
                   [](I& i, Args&) -> Value { return int32_t{i.Delay()}; }),
            M::Let("LockKey", 0x68030001, "Integer",
                   [](I& i, Args& a) -> Value {
                       i.SetLockKey(AsInt16(a[0]));
                       return {};
                   }),
            M::Get("LockKey", 0x68030001, "Integer",
                   [](I& i, Args&) -> Value { return int32_t{i.LockKey()}; }),
            M::Let("AutoLock", 0x68030000, "Boolean",
                   [](I& i, Args& a) -> Value {
                       i.SetAutoLock(AsBool(a[0]));
                       return {};
                   }),
            M::Get("AutoLock", 0x68030000, "Boolean",
                   [](I& i, Args&) { return FromBool(i.AutoLock()); }),
            M::Get("ShiftTime", kDispidValue, "String",
                   [](I& i, Args&) -> Value { return i.ShiftTime(); }),
        });
    return info;
}

}  // namespace kelo::dispatch
