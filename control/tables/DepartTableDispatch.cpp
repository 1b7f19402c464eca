// The late-bound interfaces of DepartTable and DepartItem, in slot order.
// Unlike the other tables, Item is not the default member here.

#include "common/Dispatch.h"
#include "tables/DepartTable.h"

namespace kelo::dispatch {

template <>
const ClassInfo& DispatchClass<DepartTable>() {
    using M = Members<DepartTable>;
    using T = DepartTable;
    static const ClassInfo info(
        "DepartTable", "The company code and the department codes of the device.",
        {
            M::Method("Clear", 0x60030003, "",
                      [](T& t, Args&) -> Value {
                          t.Clear();
                          return {};
                      }),
            M::Method("Commit", 0x60030004, "Boolean",
                      [](T& t, Args&) { return FromBool(t.Commit()); }),
            M::Method("Refresh", 0x60030005, "Boolean",
                      [](T& t, Args&) { return FromBool(t.Refresh()); }),
            M::Method("Add", 0x60030006, "DepartItem",
                      [](T& t, Args& a) { return FromObject(t.Add(AsInt16(a[0]), AsBool(a[1]))); },
                      {{"Code", "Integer", true}, {"Company", "Boolean", true, Value{int32_t{0}}}}),
            M::Get("Item", 0x68030001, "DepartItem",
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
const ClassInfo& DispatchClass<DepartItem>() {
    using M = Members<DepartItem>;
    using I = DepartItem;
    static const ClassInfo info(
        "DepartItem", "A company code or a department code.",
        {
            M::Get("Key", 0x40030000, "String", [](I& i, Args&) -> Value { return i.Key(); }),
            M::Let("Key", 0x40030000, "String",
                   [](I& i, Args& a) -> Value {
                       i.SetKey(AsText(a[0]));
                       return {};
                   }),
            M::Get("Code", kDispidValue, "Integer",
                   [](I& i, Args&) -> Value { return int32_t{i.Code()}; }),
            M::Get("Company", 0x68030000, "Boolean",
                   [](I& i, Args&) { return FromBool(i.Company()); }),
            M::Let(
                "Company", 0x68030000, "Boolean",
                [](I& i, Args& a) -> Value {
                    i.SetCompany(AsBool(a[0]));
                    return {};
                },
                true),
        });
    return info;
}

}  // namespace kelo::dispatch
