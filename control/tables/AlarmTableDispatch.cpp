// The late-bound interfaces of AlarmTable and AlarmItem, in slot order.

#include "common/Dispatch.h"
#include "tables/AlarmTable.h"

namespace kelo::dispatch {

template <>
const ClassInfo& DispatchClass<AlarmTable>() {
    using M = Members<AlarmTable>;
    using T = AlarmTable;
    static const ClassInfo info(
        "AlarmTable", "This Collection is the collection of the Alarm Table in the device.",
        {
            M::Method("Clear", 0x60030002, "",
                      [](T& t, Args&) -> Value {
                          t.Clear();
                          return {};
                      }),
            M::Method("Commit", 0x60030003, "Boolean",
                      [](T& t, Args&) { return FromBool(t.Commit()); }),
            M::Method("Refresh", 0x60030004, "Boolean",
                      [](T& t, Args&) { return FromBool(t.Refresh()); }),
            M::Method(
                "Add", 0x60030005, "AlarmItem",
                [](T& t, Args& a) { return FromObject(t.Add(AsText(a[0]), AsInt16(a[1]))); },
                {{"AlarmTime", "String", true}, {"Delay", "Integer", true, Value{int32_t{30}}}}),
            M::Get("Item", kDispidValue, "AlarmItem",
                   [](T& t, Args& a) { return FromObject(t.Item(AsIndexKey(a[0]))); },
                   {{"vntIndexKey", "Variant", true}}),
            M::Get("Count", 0x68030000, "Long", [](T& t, Args&) -> Value { return t.Count(); }),
            M::Method("Remove", 0x60030006, "",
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
const ClassInfo& DispatchClass<AlarmItem>() {
    using M = Members<AlarmItem>;
    using I = AlarmItem;
    static const ClassInfo info(
        "AlarmItem", "One alarm of the alarm table.",
        {
            M::Get("Key", 0x40030000, "String", [](I& i, Args&) -> Value { return i.Key(); }),
            M::Let("Key", 0x40030000, "String",
                   [](I& i, Args& a) -> Value {
                       i.SetKey(AsText(a[0]));
                       return {};
                   }),
            M::Let("Delay", 0x68030000, "Integer",
                   [](I& i, Args& a) -> Value {
                       i.SetDelay(AsInt16(a[0]));
                       return {};
                   }),
            M::Get("Delay", 0x68030000, "Integer",
                   [](I& i, Args&) -> Value { return int32_t{i.Delay()}; }),
            M::Get("AlarmTime", kDispidValue, "String",
                   [](I& i, Args&) -> Value { return i.AlarmTime(); }),
        });
    return info;
}

}  // namespace kelo::dispatch
