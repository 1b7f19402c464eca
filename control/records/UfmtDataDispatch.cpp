// The late-bound interface of UfmtData, in slot order.

#include "common/Dispatch.h"
#include "records/UfmtData.h"

namespace kelo::dispatch {

// The class description of UfmtData, with Data under kDispidValue as its default member. Read,
// ReadNext, RetryRead and EOD are the four calls RunDownload drives, each bool passed through
// FromBool.
template <>
const ClassInfo& DispatchClass<UfmtData>() {
    using M = Members<UfmtData>;
    using U = UfmtData;
    // A function-local static, built on the first call only; every later call returns the same
    // object.
    static const ClassInfo info(
        "UfmtData", "The unformatted data blocks of the device.",
        {
            M::Method("Break", 0x60030002, "",
                      [](U& u, Args&) -> Value {
                          // Break gives the host no result, so the lambda returns an empty Value.
                          u.Break();
                          return {};
                      }),
            M::Get("EOD", 0x68030000, "Boolean", [](U& u, Args&) { return FromBool(u.EOD()); }),
            M::Method("ReadNext", 0x60030003, "Boolean",
                      [](U& u, Args&) { return FromBool(u.ReadNext()); }),
            M::Method("RetryRead", 0x60030004, "Boolean",
                      [](U& u, Args&) { return FromBool(u.RetryRead()); }),
            M::Method("Read", 0x60030005, "Boolean",
                      [](U& u, Args&) { return FromBool(u.Read()); }),
            M::Get("Data", kDispidValue, "String", [](U& u, Args&) -> Value { return u.Data(); }),
        });
    // The reference stays valid for the whole run because info is static.
    return info;
}

}  // namespace kelo::dispatch
