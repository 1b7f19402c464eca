// The late-bound interfaces of AlarmTable and AlarmItem, in slot order.

#include "common/Dispatch.h"
#include "tables/AlarmTable.h"
#include "tables/internal/TableSlots.h"

namespace kelo::dispatch {

// AlarmTable shows nothing before the shared members, so `leading` is empty. The ids are the ones
// noted in AlarmTable.h, and Item is the default member.
template <>
const ClassInfo& DispatchClass<AlarmTable>() {
    using T = AlarmTable;
    // Delay's default of 30 is the same as AlarmTable::Add's own default, so a host that leaves it
    // out gets a 30-second delay, which SetDelay keeps because it lies within 1 to 3599.
    static const ClassInfo info(
        "AlarmTable", "This Collection is the collection of the Alarm Table in the device.",
        detail::TableSlots<T>(
            {},
            {.clear = 0x60030002,
             .commit = 0x60030003,
             .refresh = 0x60030004,
             .add = 0x60030005,
             .item = kDispidValue,
             .count = 0x68030000,
             .remove = 0x60030006},
            "AlarmItem",
            [](T& t, Args& a) { return FromObject(t.Add(AsText(a[0]), AsInt16(a[1]))); },
            {{"AlarmTime", "String", true}, {"Delay", "Integer", true, Value{int32_t{30}}}}));
    return info;
}

// Delay appears twice under one id, once to put and once to get. AlarmTime has only a get, because
// only the table's Add sets it.
template <>
const ClassInfo& DispatchClass<AlarmItem>() {
    using M = Members<AlarmItem>;
    using I = AlarmItem;
    static const ClassInfo info("AlarmItem", "One alarm of the alarm table.",
                                detail::KeyedItemSlots<I>({
                                    M::Let("Delay", 0x68030000, "Integer",
                                           [](I& i, Args& a) -> Value {
                                               // AsInt16 narrows the host's value first; SetDelay
                                               // then stores 10 for anything outside 1 to 3599, so
                                               // putting 0 or 3600 reads back as 10.
                                               i.SetDelay(AsInt16(a[0]));
                                               return {};
                                           }),
                                    M::Get("Delay", 0x68030000, "Integer",
                                           [](I& i, Args&) -> Value { return int32_t{i.Delay()}; }),
                                    M::Get("AlarmTime", kDispidValue, "String",
                                           [](I& i, Args&) -> Value { return i.AlarmTime(); }),
                                }));
    return info;
}

}  // namespace kelo::dispatch
