// The late-bound interfaces of DepartTable and DepartItem, in slot order.
// Unlike the other tables, Item is not the default member here.

#include "common/Dispatch.h"
#include "tables/DepartTable.h"
#include "tables/internal/TableSlots.h"

namespace kelo::dispatch {

// Item sits at 0x68030001 here rather than at kDispidValue, as DepartTable.h notes, so a host
// cannot reach the items through the default member.
template <>
const ClassInfo& DispatchClass<DepartTable>() {
    using T = DepartTable;
    // Company's default is the integer 0, the same choice as the C++ default of false, so a host
    // that omits it adds a department code. AsInt16 narrows Code before SetCode raises 1001 for
    // values outside 0 to 9999.
    static const ClassInfo info(
        "DepartTable", "The company code and the department codes of the device.",
        detail::TableSlots<T>(
            {},
            {.clear = 0x60030003,
             .commit = 0x60030004,
             .refresh = 0x60030005,
             .add = 0x60030006,
             .item = 0x68030001,
             .count = 0x68030000,
             .remove = 0x60030007},
            "DepartItem",
            [](T& t, Args& a) { return FromObject(t.Add(AsInt16(a[0]), AsBool(a[1]))); },
            {{"Code", "Integer", true}, {"Company", "Boolean", true, Value{int32_t{0}}}}));
    return info;
}

template <>
const ClassInfo& DispatchClass<DepartItem>() {
    using M = Members<DepartItem>;
    using I = DepartItem;
    // Code is the default member and has only a get, because the code is fixed when
    // DepartTable::Add makes the item.
    static const ClassInfo info("DepartItem", "A company code or a department code.",
                                detail::KeyedItemSlots<I>({
                                    M::Get("Code", kDispidValue, "Integer",
                                           [](I& i, Args&) -> Value { return int32_t{i.Code()}; }),
                                    M::Get("Company", 0x68030000, "Boolean",
                                           [](I& i, Args&) { return FromBool(i.Company()); }),
                                    M::Let(
                                        "Company", 0x68030000, "Boolean",
                                        [](I& i, Args& a) -> Value {
                                            // Putting Company here skips Add's checks, so a table
                                            // can hold several company codes; Commit then sends
                                            // the last of them and leaves every marked item out of
                                            // the department list.
                                            i.SetCompany(AsBool(a[0]));
                                            return {};
                                        },
                                        true),
                                }));
    return info;
}

}  // namespace kelo::dispatch
