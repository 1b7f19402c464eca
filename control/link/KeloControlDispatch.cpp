// The late-bound interface of KeloControl (_KeloControl), in slot order.

#include "common/Dispatch.h"
#include "config/clsConfig.h"
#include "link/KeloControl.h"
#include "records/ColRecord.h"
#include "records/UfmtData.h"
#include "tables/AlarmTable.h"
#include "tables/DepartTable.h"
#include "tables/ShiftTable.h"

namespace kelo::dispatch {

// Builds the class description on the first call and returns the same static object afterwards;
// C++ runs the initialisation of a function-local static once even when first calls overlap.
template <>
const ClassInfo& DispatchClass<KeloControl>() {
    using M = Members<KeloControl>;
    using C = KeloControl;
    // Entries follow slot order; each property's Get and its Let or SetRef share one dispatch id,
    // object properties taking SetRef and the scalar ones Let.
    static const ClassInfo info(
        "KeloControl", "KALVON Time Recorder Control",
        {
            M::Get("Alarm", 0x4003000A, "AlarmTable",
                   [](C& c, Args&) { return FromObject(c.Alarm()); }),
            M::SetRef("Alarm", 0x4003000A, "AlarmTable",
                      [](C& c, Args& a) -> Value {
                          // The assigned object replaces the child outright; if it is null, the
                          // next Alarm read creates a fresh table.
                          c.SetAlarm(AsObject<AlarmTable>(a[0]));
                          return {};
                      }),
            M::Get("Shift", 0x4003000B, "ShiftTable",
                   [](C& c, Args&) { return FromObject(c.Shift()); }),
            M::SetRef("Shift", 0x4003000B, "ShiftTable",
                      [](C& c, Args& a) -> Value {
                          c.SetShift(AsObject<ShiftTable>(a[0]));
                          return {};
                      }),
            M::Get("Depart", 0x4003000C, "DepartTable",
                   [](C& c, Args&) { return FromObject(c.Depart()); }),
            M::SetRef("Depart", 0x4003000C, "DepartTable",
                      [](C& c, Args& a) -> Value {
                          c.SetDepart(AsObject<DepartTable>(a[0]));
                          return {};
                      }),
            M::Get("Record", 0x4003000D, "ColRecord",
                   [](C& c, Args&) { return FromObject(c.Record()); }),
            M::SetRef("Record", 0x4003000D, "ColRecord",
                      [](C& c, Args& a) -> Value {
                          // Replacing the record collection drops the one read earlier; SetID
                          // clears records only through whatever child is set at that time.
                          c.SetRecord(AsObject<ColRecord>(a[0]));
                          return {};
                      }),
            M::Get("UfmtData", 0x4003000E, "UfmtData",
                   [](C& c, Args&) { return FromObject(c.UfmtData()); }),
            M::SetRef("UfmtData", 0x4003000E, "UfmtData",
                      [](C& c, Args& a) -> Value {
                          c.SetUfmtData(AsObject<UfmtData>(a[0]));
                          return {};
                      }),
            M::Get("Config", 0x4003000F, "clsConfig",
                   [](C& c, Args&) { return FromObject(c.Config()); }),
            M::SetRef("Config", 0x4003000F, "clsConfig",
                      [](C& c, Args& a) -> Value {
                          // A config set here is linked to the control only when LinkChildren next
                          // runs, as in ReadProperties.
                          c.SetConfig(AsObject<clsConfig>(a[0]));
                          return {};
                      }),
            M::Get("ID", 0x68030007, "Integer", [](C& c, Args&) -> Value { return c.ID(); }),
            M::Let("ID", 0x68030007, "Integer",
                   [](C& c, Args& a) -> Value {
                       // SetID raises for values outside 0 to 31, so a bad assignment reaches the
                       // caller as that error and the old ID stays.
                       c.SetID(AsInt16(a[0]));
                       return {};
                   }),
            M::Get(
                "BaudRate", 0x68030006, "Integer",
                [](C& c, Args&) -> Value { return c.BaudRate(); }, {}, 0,
                "Communication Baud Rate settings."),
            M::Let(
                "BaudRate", 0x68030006, "Integer",
                [](C& c, Args& a) -> Value {
                    // Stored without a check: 0 or a negative speed is kept as given.
                    c.SetBaudRate(AsInt16(a[0]));
                    return {};
                },
                false, 0, "Communication Baud Rate settings."),
            M::Get(
                "ParityMode", 0x68030005, "ParityType",
                [](C& c, Args&) -> Value { return static_cast<int32_t>(c.ParityMode()); }, {}, 0,
                "Communication Parity Bit Mode"),
            M::Let(
                "ParityMode", 0x68030005, "ParityType",
                [](C& c, Args& a) -> Value {
                    // Cast to ParityType without checking it against the listed values, so e.g. 7
                    // is stored as it is.
                    c.SetParityMode(static_cast<ParityType>(AsInt32(a[0])));
                    return {};
                },
                false, 0, "Communication Parity Bit Mode"),
            M::Get(
                "CommPort", 0x68030004, "Integer",
                [](C& c, Args&) -> Value { return c.CommPort(); }, {}, 0,
                "Returns/sets the communications port number."),
            M::Let(
                "CommPort", 0x68030004, "Integer",
                [](C& c, Args& a) -> Value {
                    // The range check belongs to the serial component's SetCommPort; MarkChanged
                    // runs only if it does not raise.
                    c.SetCommPort(AsInt16(a[0]));
                    return {};
                },
                false, 0, "Returns/sets the communications port number."),
            M::Method("Break", 0x6003000B, "",
                      [](C& c, Args&) -> Value {
                          c.Break();
                          return {};
                      }),
            M::Method("Scan", 0x6003000C, "Boolean",
                      [](C& c, Args& a) { return FromBool(c.Scan(AsInt16(a[0]))); },
                      {{"FixedBaud", "Integer", false, Value{int32_t{0}}}}),
            M::Get(
                "DevTime", 0x68030003, "String", [](C& c, Args&) -> Value { return c.DevTime(); },
                {}, kNonBrowsable),
            M::Let(
                "DevTime", 0x68030003, "String",
                [](C& c, Args& a) -> Value {
                    // SetDevTime reads the terminal's clock first and writes back its date with
                    // the new time, so one assignment makes several exchanges.
                    c.SetDevTime(AsText(a[0]));
                    return {};
                },
                false, kNonBrowsable),
            M::Get(
                "DevDateTime", 0x68030002, "String",
                [](C& c, Args&) -> Value { return c.DevDateTime(); }, {}, kNonBrowsable),
            M::Let(
                "DevDateTime", 0x68030002, "String",
                [](C& c, Args& a) -> Value {
                    // The only Let registered with true and the only one writing its argument
                    // back; SetDevDateTime takes the text by const reference, so the caller gets
                    // back what it passed.
                    std::string text = AsText(a[0]);
                    c.SetDevDateTime(text);
                    a[0] = text;
                    return {};
                },
                true, kNonBrowsable),
            M::Get(
                "DevDate", 0x68030001, "String", [](C& c, Args&) -> Value { return c.DevDate(); },
                {}, kNonBrowsable),
            M::Let(
                "DevDate", 0x68030001, "String",
                [](C& c, Args& a) -> Value {
                    // The terminal's time is kept; a date not 10 characters long, or no calendar
                    // date, raises before the clock is written.
                    c.SetDevDate(AsText(a[0]));
                    return {};
                },
                false, kNonBrowsable),
            M::Get(
                "ErrorCode", 0x68030000, "Integer",
                [](C& c, Args&) -> Value { return c.ErrorCode(); }, {}, kNonBrowsable),
            M::Method("Reset", 0x6003000D, "Boolean",
                      [](C& c, Args&) { return FromBool(c.Reset()); }),
            M::Method("SetKey", 0x6003000E, "Boolean",
                      [](C& c, Args& a) {
                          // Key is registered with true like DevDateTime's argument; SetKey takes
                          // it by value, so what is written back is the same key widened to
                          // int32_t.
                          int16_t key = AsInt16(a[0]);
                          bool ok = c.SetKey(key);
                          a[0] = int32_t{key};
                          return FromBool(ok);
                      },
                      {{"Key", "Integer", true}}),
        },
        {
            {"InitProperties", 1, {}},
            {"ScaningDevice", 2, {{"BaudRate", "Integer"}, {"Parity", "ParityType"}}},
        });
    // The events pair id 1 with ControlHost::InitProperties and id 2 with ScaningDevice, whose
    // arguments are the baud rate and the parity in that order.
    return info;
}

}  // namespace kelo::dispatch
