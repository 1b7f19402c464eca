// The late-bound interface of clsConfig, in slot order: every property has
// its put before its get, except OrgData, whose get comes first.

#include "common/Dispatch.h"
#include "config/clsConfig.h"

namespace kelo::dispatch {

namespace {
using M = Members<clsConfig>;
using C = clsConfig;

// A read-write property whose put comes first.
#define KELO_PROPERTY(name, id, type, get, let) \
    M::Let(#name, id, type,                     \
           [](C& c, Args& a) -> Value {         \
               c.Set##name(let);                \
               return {};                       \
           }),                                  \
        M::Get(#name, id, type, [](C& c, Args&) -> Value { return get; })
}  // namespace

// The clsConfig specialisation of DispatchClass: it builds the class description once and gives
// hosts one fixed slot order.
template <>
const ClassInfo& DispatchClass<clsConfig>() {
    // A function-local static, so it is built only on the first call, safely under C++11 rules,
    // and lives until the program exits. DeviceVersion has only a get, so hosts can read it but
    // not set it; GetDevVersion fills it. Each KELO_PROPERTY line expands to two slots under one
    // id, the put before the get. Its get expression reads `c` and its put expression reads the
    // first argument `a[0]`. Enums travel as 32-bit numbers, and the setters do any range checks.
    static const ClassInfo info(
        "clsConfig", "The Class is descript the device settings.",
        {
            M::Get("OrgData", 0x4003000F, "String",
                   [](C& c, Args&) -> Value { return c.OrgData(); }),
            M::Let("OrgData", 0x4003000F, "String",
                   [](C& c, Args& a) -> Value {
                       // The text is stored unchecked. Refresh later replaces it with the
                       // terminal's answer, and Commit builds its record from the other properties
                       // without reading it.
                       c.SetOrgData(AsText(a[0]));
                       // A put gives back an empty value.
                       return {};
                   }),
            M::Method("GetDevVersion", 0x6003000D, "Boolean",
                      [](C& c, Args&) { return FromBool(c.GetDevVersion()); }),
            M::Get("DeviceVersion", 0x6803000C, "String",
                   [](C& c, Args&) -> Value { return c.DeviceVersion(); }),
            M::Method("Commit", 0x6003000F, "Boolean",
                      [](C& c, Args&) { return FromBool(c.Commit()); }),
            M::Method("Refresh", 0x60030010, "Boolean",
                      [](C& c, Args&) { return FromBool(c.Refresh()); }),
            KELO_PROPERTY(PWDCheck, 0x6803000B, "PWDType", static_cast<int32_t>(c.PWDCheck()),
                          static_cast<PWDType>(AsInt32(a[0]))),
            KELO_PROPERTY(DoorOpen, 0x6803000A, "Integer", int32_t{c.DoorOpen()}, AsInt16(a[0])),
            KELO_PROPERTY(MagneticInput, 0x68030009, "Boolean", FromBool(c.MagneticInput()),
                          AsBool(a[0])),
            KELO_PROPERTY(Yearkeep, 0x68030008, "Boolean", FromBool(c.Yearkeep()), AsBool(a[0])),
            KELO_PROPERTY(DisplayID, 0x68030007, "Boolean", FromBool(c.DisplayID()), AsBool(a[0])),
            KELO_PROPERTY(StoreIDinASCII, 0x68030006, "Boolean", FromBool(c.StoreIDinASCII()),
                          AsBool(a[0])),
            KELO_PROPERTY(MagneticCardType, 0x68030005, "Integer", int32_t{c.MagneticCardType()},
                          AsInt16(a[0])),
            KELO_PROPERTY(IDAddress, 0x68030004, "Integer", int32_t{c.IDAddress()}, AsInt16(a[0])),
            KELO_PROPERTY(IDLength, 0x68030003, "Integer", int32_t{c.IDLength()}, AsInt16(a[0])),
            KELO_PROPERTY(Parity, 0x68030002, "ParityType", static_cast<int32_t>(c.Parity()),
                          static_cast<ParityType>(AsInt32(a[0]))),
            KELO_PROPERTY(BaudRate, 0x68030001, "Integer", int32_t{c.BaudRate()}, AsInt16(a[0])),
            KELO_PROPERTY(ID, 0x68030000, "Integer", int32_t{c.ID()}, AsInt16(a[0])),
        });
    // Every call returns this same object, so callers may keep the reference.
    return info;
}

#undef KELO_PROPERTY

}  // namespace kelo::dispatch
