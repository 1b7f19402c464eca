// The late-bound interfaces of ShiftTable and ShiftItem, in slot order.

#include "common/Dispatch.h"
#include "tables/ShiftTable.h"
#include "tables/internal/TableSlots.h"

namespace kelo::dispatch {

// ShiftTable puts OrgData ahead of the shared members at 0x68030001, so OrgData leads the slot
// list. The remaining ids are the ones noted in ShiftTable.h.
template <>
const ClassInfo& DispatchClass<ShiftTable>() {
    using M = Members<ShiftTable>;
    using T = ShiftTable;
    // Delay's default of 5 matches ShiftTable::Add's own default. ShiftTime and LockKey carry no
    // default.
    static const ClassInfo info(
        "ShiftTable", "The shift table of the device.",
        detail::TableSlots<T>({M::Get("OrgData", 0x68030001, "String",
                                      [](T& t, Args&) -> Value { return t.OrgData(); })},
                              {.clear = 0x60030003,
                               .commit = 0x60030004,
                               .refresh = 0x60030005,
                               .add = 0x60030006,
                               .item = kDispidValue,
                               .count = 0x68030000,
                               .remove = 0x60030007},
                              "ShiftItem",
                              [](T& t, Args& a) {
                                  // The arguments are converted in order. ShiftItem stores LockKey
                                  // and Delay unchecked, so a LockKey of 10 or a Delay of 100
                                  // comes out in Commit's Entry as "10" or "100" and makes the
                                  // wire entry longer than 8 characters.
                                  return FromObject(t.Add(AsText(a[0]), AsInt16(a[1]), AsBool(a[2]),
                                                          AsInt16(a[3])));
                              },
                              {{"ShiftTime", "String"},
                               {"LockKey", "Integer"},
                               {"AutoLock", "Boolean", false, Value{int32_t{-1}}},
                               {"Delay", "Integer", false, Value{int32_t{5}}}}));
    return info;
}

template <>
const ClassInfo& DispatchClass<ShiftItem>() {
    using M = Members<ShiftItem>;
    using I = ShiftItem;
    // Each field that can be put is listed with its put directly before its get under one id.
    // ShiftTime, the default member, has only a get, because only ShiftTable::Add sets it through
    // the private SetTime.
    static const ClassInfo info(
        "ShiftItem", "One entry of the shift table.",
        detail::KeyedItemSlots<I>({
            M::Let("Delay", 0x68030002, "Integer",
                   [](I& i, Args& a) -> Value {
                       // Nothing checks the value: a Delay of -5 is sent as "-5", because
                       // ZeroPadded keeps a form that already fills the width, minus sign
                       // included.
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
                       // On the wire this becomes the fifth character of the entry, "1" or "0",
                       // and Refresh reads it back as true only when that character is '1'.
                       i.SetAutoLock(AsBool(a[0]));
                       return {};
                   }),
            M::Get("AutoLock", 0x68030000, "Boolean",
                   [](I& i, Args&) { return FromBool(i.AutoLock()); }),
            M::Get("ShiftTime", kDispidValue, "String",
                   [](I& i, Args&) -> Value { return i.ShiftTime(); }),
        }));
    return info;
}

}  // namespace kelo::dispatch
