// The late-bound interfaces of ColRecord and RdItem, in slot order.

#include "common/Dispatch.h"
#include "common/internal/CollectionSlots.h"
#include "records/ColRecord.h"
#include "records/RdItem.h"

namespace kelo::dispatch {

// Builds ColRecord's dispatch table, in which each entry pairs a name, a dispatch id and a type
// name with a lambda that forwards to the matching ColRecord member. Boolean results pass through
// FromBool, and RecordsNum is widened from int16_t to int32_t.
template <>
const ClassInfo& DispatchClass<ColRecord>() {
    using M = Members<ColRecord>;
    using R = ColRecord;
    // This function-local static is built once, on the first call, and every later call returns
    // the same table. The order of the entries is the slot order.
    static const ClassInfo info(
        "ColRecord", "This Collection is the collection of the record of formated data.",
        {
            M::Get("EOD", 0x68030002, "Boolean", [](R& r, Args&) { return FromBool(r.EOD()); }),
            M::Method("GetDevRecordesNumber", 0x60030004, "Boolean",
                      [](R& r, Args&) { return FromBool(r.GetDevRecordesNumber()); }),
            M::Get("RecordsNum", 0x68030001, "Integer",
                   [](R& r, Args&) -> Value { return int32_t{r.RecordsNum()}; }),
            M::Method("Clear", 0x60030005, "Boolean",
                      [](R& r, Args&) { return FromBool(r.Clear()); }),
            M::Method("ReadNext", 0x60030007, "Boolean",
                      [](R& r, Args&) { return FromBool(r.ReadNext()); }),
            M::Method("RetryRead", 0x60030008, "Boolean",
                      [](R& r, Args&) { return FromBool(r.RetryRead()); }),
            M::Method("Read", 0x60030009, "Boolean",
                      [](R& r, Args&) { return FromBool(r.Read()); }),
            detail::CollectionItem<R>(kDispidValue, "RdItem"),
            detail::CollectionCount<R>(0x68030000),
            detail::CollectionNewEnum<R>(),
        });
    // Callers get a reference to the static, so it stays valid after the call.
    return info;
}

// Builds RdItem's table, in which each property appears twice, as a Let and a Get with the same
// dispatch id. ID sits at kDispidValue, which makes it the default member.
template <>
const ClassInfo& DispatchClass<RdItem>() {
    using M = Members<RdItem>;
    using I = RdItem;
    static const ClassInfo info(
        "RdItem", "One formatted attendance record.",
        detail::KeyedItemSlots<I>({
            M::Let("FunctionKey", 0x68030002, "Integer",
                   [](I& i, Args& a) -> Value {
                       // A Let takes its new value from the first argument, and AsInt16 turns it
                       // into the 16-bit function key.
                       i.SetFunctionKey(AsInt16(a[0]));
                       // A Let returns an empty Value, because a property assignment gives back
                       // nothing.
                       return {};
                   }),
            M::Get("FunctionKey", 0x68030002, "Integer",
                   [](I& i, Args&) -> Value { return int32_t{i.FunctionKey()}; }),
            M::Let("RecordDate", 0x68030001, "String",
                   [](I& i, Args& a) -> Value {
                       // The text is stored as it stands, since RdItem does not check what it is
                       // given.
                       i.SetRecordDate(AsText(a[0]));
                       return {};
                   }),
            M::Get("RecordDate", 0x68030001, "String",
                   [](I& i, Args&) -> Value { return i.RecordDate(); }),
            M::Let("RecordTime", 0x68030000, "String",
                   [](I& i, Args& a) -> Value {
                       i.SetRecordTime(AsText(a[0]));
                       return {};
                   }),
            M::Get("RecordTime", 0x68030000, "String",
                   [](I& i, Args&) -> Value { return i.RecordTime(); }),
            M::Let("ID", kDispidValue, "String",
                   [](I& i, Args& a) -> Value {
                       i.SetID(AsText(a[0]));
                       return {};
                   }),
            M::Get("ID", kDispidValue, "String", [](I& i, Args&) -> Value { return i.ID(); }),
        }));
    // Like ColRecord's table, this one is built once and then shared.
    return info;
}

}  // namespace kelo::dispatch
