// The late-bound interfaces: every class's slots, ids and kinds in interface
// order, and calls through them with the boundary's conversions.

#include "common/Dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlOnScript.h"
#include "ErrorChecks.h"
#include "KeloCtrl.h"

namespace kelo::dispatch {
namespace {

// One-letter aliases keep the table rows short: G get, L let, S set by reference, F method.
constexpr Kind G = Kind::PropertyGet;
constexpr Kind L = Kind::PropertyLet;
constexpr Kind S = Kind::PropertySetRef;
constexpr Kind F = Kind::Method;

// One slot as the test expects it. hidden defaults to false and is set only on the NewEnum rows.
struct Expected {
    const char* name;
    Kind kind;
    int32_t dispid;
    bool hidden = false;
};

struct ClassTable {
    const char* cls;
    std::vector<Expected> slots;
};

// The published interfaces, slot by slot. A property's get and put stand in
// the order the interface declares them.
const std::vector<ClassTable>& PublishedInterfaces() {
    // Built once on first use and returned by reference. Rows are compared in order, and a
    // property's get and let may come in either order (clsConfig lists let first), so moving a row
    // fails the first test.
    static const std::vector<ClassTable> tables = {
        {"KeloControl", {{"Alarm", G, 0x4003000A},       {"Alarm", S, 0x4003000A},
                         {"Shift", G, 0x4003000B},       {"Shift", S, 0x4003000B},
                         {"Depart", G, 0x4003000C},      {"Depart", S, 0x4003000C},
                         {"Record", G, 0x4003000D},      {"Record", S, 0x4003000D},
                         {"UfmtData", G, 0x4003000E},    {"UfmtData", S, 0x4003000E},
                         {"Config", G, 0x4003000F},      {"Config", S, 0x4003000F},
                         {"ID", G, 0x68030007},          {"ID", L, 0x68030007},
                         {"BaudRate", G, 0x68030006},    {"BaudRate", L, 0x68030006},
                         {"ParityMode", G, 0x68030005},  {"ParityMode", L, 0x68030005},
                         {"CommPort", G, 0x68030004},    {"CommPort", L, 0x68030004},
                         {"Break", F, 0x6003000B},       {"Scan", F, 0x6003000C},
                         {"DevTime", G, 0x68030003},     {"DevTime", L, 0x68030003},
                         {"DevDateTime", G, 0x68030002}, {"DevDateTime", L, 0x68030002},
                         {"DevDate", G, 0x68030001},     {"DevDate", L, 0x68030001},
                         {"ErrorCode", G, 0x68030000},   {"Reset", F, 0x6003000D},
                         {"SetKey", F, 0x6003000E}}},
        {"clsConfig",
         {{"OrgData", G, 0x4003000F},
          {"OrgData", L, 0x4003000F},
          {"GetDevVersion", F, 0x6003000D},
          {"DeviceVersion", G, 0x6803000C},
          {"Commit", F, 0x6003000F},
          {"Refresh", F, 0x60030010},
          {"PWDCheck", L, 0x6803000B},
          {"PWDCheck", G, 0x6803000B},
          {"DoorOpen", L, 0x6803000A},
          {"DoorOpen", G, 0x6803000A},
          {"MagneticInput", L, 0x68030009},
          {"MagneticInput", G, 0x68030009},
          {"Yearkeep", L, 0x68030008},
          {"Yearkeep", G, 0x68030008},
          {"DisplayID", L, 0x68030007},
          {"DisplayID", G, 0x68030007},
          {"StoreIDinASCII", L, 0x68030006},
          {"StoreIDinASCII", G, 0x68030006},
          {"MagneticCardType", L, 0x68030005},
          {"MagneticCardType", G, 0x68030005},
          {"IDAddress", L, 0x68030004},
          {"IDAddress", G, 0x68030004},
          {"IDLength", L, 0x68030003},
          {"IDLength", G, 0x68030003},
          {"Parity", L, 0x68030002},
          {"Parity", G, 0x68030002},
          {"BaudRate", L, 0x68030001},
          {"BaudRate", G, 0x68030001},
          {"ID", L, 0x68030000},
          {"ID", G, 0x68030000}}},
        {"AlarmTable",
         {{"Clear", F, 0x60030002},
          {"Commit", F, 0x60030003},
          {"Refresh", F, 0x60030004},
          {"Add", F, 0x60030005},
          {"Item", G, 0},
          {"Count", G, 0x68030000},
          {"Remove", F, 0x60030006},
          {"NewEnum", G, -4, true}}},
        {"AlarmItem",
         {{"Key", G, 0x40030000},
          {"Key", L, 0x40030000},
          {"Delay", L, 0x68030000},
          {"Delay", G, 0x68030000},
          {"AlarmTime", G, 0}}},
        {"DepartTable",
         {{"Clear", F, 0x60030003},
          {"Commit", F, 0x60030004},
          {"Refresh", F, 0x60030005},
          {"Add", F, 0x60030006},
          {"Item", G, 0x68030001},
          {"Count", G, 0x68030000},
          {"Remove", F, 0x60030007},
          {"NewEnum", G, -4, true}}},
        {"DepartItem",
         {{"Key", G, 0x40030000},
          {"Key", L, 0x40030000},
          {"Code", G, 0},
          {"Company", G, 0x68030000},
          {"Company", L, 0x68030000}}},
        {"ShiftTable",
         {{"OrgData", G, 0x68030001},
          {"Clear", F, 0x60030003},
          {"Commit", F, 0x60030004},
          {"Refresh", F, 0x60030005},
          {"Add", F, 0x60030006},
          {"Item", G, 0},
          {"Count", G, 0x68030000},
          {"Remove", F, 0x60030007},
          {"NewEnum", G, -4, true}}},
        {"ShiftItem",
         {{"Key", G, 0x40030000},
          {"Key", L, 0x40030000},
          {"Delay", L, 0x68030002},
          {"Delay", G, 0x68030002},
          {"LockKey", L, 0x68030001},
          {"LockKey", G, 0x68030001},
          {"AutoLock", L, 0x68030000},
          {"AutoLock", G, 0x68030000},
          {"ShiftTime", G, 0}}},
        {"ColRecord",
         {{"EOD", G, 0x68030002},
          {"GetDevRecordesNumber", F, 0x60030004},
          {"RecordsNum", G, 0x68030001},
          {"Clear", F, 0x60030005},
          {"ReadNext", F, 0x60030007},
          {"RetryRead", F, 0x60030008},
          {"Read", F, 0x60030009},
          {"Item", G, 0},
          {"Count", G, 0x68030000},
          {"NewEnum", G, -4, true}}},
        {"RdItem",
         {{"Key", G, 0x40030000},
          {"Key", L, 0x40030000},
          {"FunctionKey", L, 0x68030002},
          {"FunctionKey", G, 0x68030002},
          {"RecordDate", L, 0x68030001},
          {"RecordDate", G, 0x68030001},
          {"RecordTime", L, 0x68030000},
          {"RecordTime", G, 0x68030000},
          {"ID", L, 0},
          {"ID", G, 0}}},
        {"UfmtData",
         {{"Break", F, 0x60030002},
          {"EOD", G, 0x68030000},
          {"ReadNext", F, 0x60030003},
          {"RetryRead", F, 0x60030004},
          {"Read", F, 0x60030005},
          {"Data", G, 0}}},
    };
    return tables;
}

// The fallback "?" lets Describe still produce text for a value outside the four kinds.
const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Method:
            return "method";
        case Kind::PropertyGet:
            return "get";
        case Kind::PropertyLet:
            return "let";
        case Kind::PropertySetRef:
            return "set";
    }
    return "?";
}

// Turns one slot into one comparable line. For example, "Count", PropertyGet, 0x68030000 gives
// "Count get 0x68030000", and -4 cast to unsigned gives "NewEnum get 0xFFFFFFFC hidden". The
// buffer fits eight digits and the terminator.
std::string Describe(std::string_view name, Kind kind, int32_t id, bool hidden) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(id));
    return std::string(name) + " " + KindName(kind) + " 0x" + hex + (hidden ? " hidden" : "");
}

// The size check together with FindClass on every distinct name means no class is missing or
// extra. Comparing lists of strings makes a failure show the whole slot list at once.
TEST(DispatchTables, EveryClassHasItsPublishedSlotsInOrder) {
    ASSERT_EQ(AllClasses().size(), PublishedInterfaces().size());
    for (const ClassTable& table : PublishedInterfaces()) {
        SCOPED_TRACE(table.cls);
        const ClassInfo* cls = FindClass(table.cls);
        ASSERT_NE(cls, nullptr);
        std::vector<std::string> want, have;
        for (const Expected& e : table.slots)
            want.push_back(Describe(e.name, e.kind, e.dispid, e.hidden));
        for (const Slot& s : cls->Slots())
            have.push_back(Describe(s.name, s.kind, s.dispid, s.Hidden()));
        EXPECT_EQ(have, want);
    }
}

// Checks two rules for every slot: a let or set slot's last parameter, the new value, must be
// required, and once a parameter has a default, every later one must too.
TEST(DispatchTables, EachSlotCarriesWhatItsKindNeeds) {
    for (const ClassInfo* cls : AllClasses()) {
        for (const Slot& s : cls->Slots()) {
            SCOPED_TRACE(std::string(cls->Name()) + "." + std::string(s.name));
            EXPECT_TRUE(s.invoke);
            if (s.kind == Kind::PropertyLet || s.kind == Kind::PropertySetRef) {
                ASSERT_FALSE(s.params.empty());
                EXPECT_FALSE(s.params.back().defaultValue) << "a new value is never optional";
            }
            // Optional parameters only at the end.
            bool optionalSeen = false;
            // After the first optional parameter, any required one fails and is named in the
            // message.
            for (const Param& p : s.params) {
                if (p.defaultValue)
                    optionalSeen = true;
                else
                    EXPECT_FALSE(optionalSeen) << p.name;
            }
        }
    }
}

// Expects exactly two control events, with ids 1 and 2, four non-browsable getters, and help text
// on the BaudRate getter. NewEnum is absent from the default member list and last when hidden
// members are included.
TEST(DispatchTables, ControlEventsAndBrowsing) {
    const ClassInfo& control = DispatchClass<KeloControl>();
    ASSERT_EQ(control.Events().size(), 2u);
    EXPECT_EQ(control.Events()[0].name, "InitProperties");
    EXPECT_EQ(control.Events()[0].dispid, 1);
    EXPECT_EQ(control.Events()[1].name, "ScaningDevice");
    EXPECT_EQ(control.Events()[1].dispid, 2);
    EXPECT_EQ(control.Events()[1].params.size(), 2u);
    for (const char* name : {"DevTime", "DevDateTime", "DevDate", "ErrorCode"}) {
        // Looks up the id by name, then the get slot under that id.
        const Slot* get = control.Find(*control.IdOfName(name), Kind::PropertyGet);
        ASSERT_NE(get, nullptr) << name;
        EXPECT_TRUE(get->flags & kNonBrowsable) << name;
    }
    EXPECT_EQ(control.Find(0x68030006, Kind::PropertyGet)->help,
              "Communication Baud Rate settings.");
    // Hidden members stay out of plain member lists.
    auto names = DispatchClass<AlarmTable>().MemberNames();
    // find returns end() when NewEnum is not in the list.
    EXPECT_EQ(std::find(names.begin(), names.end(), "NewEnum"), names.end());
    EXPECT_EQ(DispatchClass<AlarmTable>().MemberNames(true).back(), "NewEnum");
}

// --- Calls through the tables -------------------------------------------------

class DispatchCalls : public ::testing::Test {
  protected:
    // Each test gets a fresh rig. It is declared before control because control is built from
    // rig.control, and members are initialized in declaration order.
    test::ControlOnScript rig;
    Object control{rig.control, &DispatchClass<KeloControl>()};

    // Thin wrappers that pick the kind for Invoke. Let passes the new value as the only argument.
    // Child expects an Object back, and std::get throws if the property returns anything else.
    Value Get(const Object& o, std::string_view name, Args args = {}) {
        return Invoke(o, name, Kind::PropertyGet, std::move(args));
    }
    Value Call(const Object& o, std::string_view name, Args args = {}) {
        return Invoke(o, name, Kind::Method, std::move(args));
    }
    void Let(const Object& o, std::string_view name, Value v) {
        Invoke(o, name, Kind::PropertyLet, {std::move(v)});
    }
    Object Child(std::string_view name) { return std::get<Object>(Get(control, name)); }
};

using test::ErrorOf;

// Also shows that text is converted on a let: "4800" is stored as the number 4800 and read back as
// int32.
TEST_F(DispatchCalls, NamesAreFoundWhateverTheirCase) {
    Let(control, "baudrate", std::string("4800"));
    EXPECT_EQ(rig.control->BaudRate(), 4800);
    EXPECT_EQ(Get(control, "BAUDRATE"), Value{int32_t{4800}});
}

// Each case gives the argument, the expected error and, when none, the stored value. 2.5 → 2 and
// 3.5 → 4 round to even, 40000 fails conversion with Overflow, 32 converts but the control rejects
// it, and Empty stores 0.
TEST_F(DispatchCalls, ArgumentsAreConvertedAndCheckedAtTheBoundary) {
    struct Case {
        Value value;
        int32_t error;  // 0: stored
        int16_t stored;
    } cases[] = {
        {int32_t{7}, 0, 7},
        {std::string(" 12 "), 0, 12},
        {2.5, 0, 2},  // halves go to the even neighbour
        {3.5, 0, 4},
        {std::string("seven"), err::TypeMismatch, 0},
        {int32_t{40000}, err::Overflow, 0},
        {int32_t{32}, err::MistakeValue, 0},  // the control's own check
        {Value{}, 0, 0},                      // Empty reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DisplayText(c.value));
        // ID is reset to 1 before each case, so a failed let shows up as ID still being 1.
        rig.control->SetID(1);
        EXPECT_EQ(ErrorOf([&] { Let(control, "ID", c.value); }), c.error);
        EXPECT_EQ(rig.control->ID(), c.error ? 1 : c.stored);
    }
}

// Any non-zero number and the text "True" store true, while 0 and "false" store false; reading
// back always gives -1 or 0.
TEST_F(DispatchCalls, BooleansCrossAsMinusOneAndZero) {
    Object config = Child("Config");
    for (auto [given, stored] :
         std::vector<std::pair<Value, bool>>{{int32_t{-1}, true},
                                             {int32_t{1}, true},
                                             {int32_t{0}, false},
                                             {std::string("True"), true},
                                             {std::string("false"), false}}) {
        Let(config, "Yearkeep", given);
        EXPECT_EQ(rig.control->Config()->Yearkeep(), stored);
        EXPECT_EQ(Get(config, "Yearkeep"), Value{int32_t{stored ? -1 : 0}});
    }
}

// Expects Alarm.Add with only a time to get Delay 30, Shift.Add with two arguments to get AutoLock
// -1 and Delay 5, and Depart.Add of 12 to get Company 0 and the key "0012".
TEST_F(DispatchCalls, OptionalArgumentsTakeTheirDefaults) {
    Object alarm = Child("Alarm");
    Value item = Call(alarm, "Add", {std::string("08:30")});
    EXPECT_EQ(Get(std::get<Object>(item), "Delay"), Value{int32_t{30}});
    Object shift = Child("Shift");
    Object s = std::get<Object>(Call(shift, "Add", {std::string("17:30"), int32_t{2}}));
    EXPECT_EQ(Get(s, "AutoLock"), Value{int32_t{-1}});
    EXPECT_EQ(Get(s, "Delay"), Value{int32_t{5}});
    Object depart = Child("Depart");
    Object d = std::get<Object>(Call(depart, "Add", {int32_t{12}}));
    EXPECT_EQ(Get(d, "Company"), Value{int32_t{0}});
    EXPECT_EQ(Get(d, "Key"), Value{std::string("0012")});
}

// Expects an unknown name and a known name used with the wrong kind to give the same
// kNoSuchMember. A missing required argument gives kArgumentNotOptional, three arguments to Add
// give kWrongArgumentCount, and an empty Object gives kObjectRequired.
TEST_F(DispatchCalls, WrongCallsRaiseTheLateBindingErrors) {
    Object alarm = Child("Alarm");
    EXPECT_EQ(ErrorOf([&] { Call(alarm, "Fly"); }), kNoSuchMember);
    // Count has no let, Clear is no property.
    EXPECT_EQ(ErrorOf([&] { Let(alarm, "Count", int32_t{1}); }), kNoSuchMember);
    EXPECT_EQ(ErrorOf([&] { Get(alarm, "Clear"); }), kNoSuchMember);
    EXPECT_EQ(ErrorOf([&] { Call(alarm, "Add"); }), kArgumentNotOptional);
    EXPECT_EQ(ErrorOf([&] {
                  Call(alarm, "Add", {std::string("08:30"), int32_t{1}, int32_t{2}});
              }),
              kWrongArgumentCount);
    EXPECT_EQ(ErrorOf([&] { Get(Object{}, "Count"); }), kObjectRequired);
    // A table of the wrong class cannot take another table's place.
    EXPECT_EQ(
        ErrorOf([&] { Invoke(control, "Alarm", Kind::PropertySetRef, {Value{Child("Shift")}}); }),
        err::TypeMismatch);
}

// Adds two alarms, the first with Delay 90. Positions count from 1, so position 2 is the "12:00"
// item, and Resolve follows that item's default member to its time.
TEST_F(DispatchCalls, ItemsArePickedByPositionOrKeyAndResolveToTheirDefault) {
    Object alarm = Child("Alarm");
    Call(alarm, "Add", {std::string("08:30"), int32_t{90}});
    Call(alarm, "Add", {std::string("12:00")});
    // The default member of the table is Item, that of an item its time.
    Args second{int32_t{2}};
    Value byPosition = Invoke(alarm, kDispidValue, Kind::PropertyGet, second);
    EXPECT_EQ(Resolve(byPosition), Value{std::string("12:00")});
    Value byKey = Get(alarm, "Item", {std::string("08:30")});
    EXPECT_EQ(Get(std::get<Object>(byKey), "Delay"), Value{int32_t{90}});
    // A number given as text is a key, not a position.
    EXPECT_EQ(ErrorOf([&] { Get(alarm, "Item", {std::string("1")}); }), err::InvalidArgument);
    // A repeat is refused without an error: Nothing comes back.
    Value repeat = Call(alarm, "Add", {std::string("08:30")});
    EXPECT_TRUE(std::get<Object>(repeat).IsNothing());
    EXPECT_EQ(DisplayText(repeat), "Nothing");
    // The department table names Item; its default is not Item.
    Object depart = Child("Depart");
    // No get slot answers kDispidValue on the department table, so it has no default member.
    EXPECT_EQ(depart.cls->Find(kDispidValue, Kind::PropertyGet), nullptr);
}

// Adds three alarms and expects NewEnum to yield their times in the order added.
TEST_F(DispatchCalls, NewEnumWalksTheItemsInOrder) {
    Object alarm = Child("Alarm");
    for (const char* t : {"06:00", "07:00", "08:00"}) Call(alarm, "Add", {std::string(t)});
    Value e = Get(alarm, "NewEnum");
    auto items = EnumeratorItems(e);
    ASSERT_TRUE(items);
    std::vector<std::string> times;
    // Each enumerated value is an item; Resolve reduces it to its default, the time, before it is
    // turned into text.
    for (const Value& v : *items) times.push_back(AsText(Resolve(v)));
    EXPECT_EQ(times, (std::vector<std::string>{"06:00", "07:00", "08:00"}));
    // The enumerator is itself callable; it is a snapshot.
    Call(alarm, "Remove", {int32_t{1}});
    Object en = std::get<Object>(e);
    EXPECT_EQ(Resolve(Call(en, "Next")), Value{std::string("06:00")});
    Call(en, "Skip", {int32_t{1}});
    EXPECT_EQ(Resolve(Call(en, "Next")), Value{std::string("08:00")});
    EXPECT_EQ(Call(en, "Next"), Value{});
}

TEST_F(DispatchCalls, ByReferenceArgumentsComeBack) {
    // SetKey checks its argument before it sends anything.
    Args args{std::string("9")};
    EXPECT_EQ(ErrorOf([&] {
                  // SetKey is reached by its id rather than its name, and the argument "9" is
                  // refused with MistakeValue.
                  Invoke(control, *DispatchClass<KeloControl>().IdOfName("SetKey"), Kind::Method,
                         args);
              }),
              err::MistakeValue);
    // A let of DevDateTime with a text of the wrong length sends nothing and
    // stores code 5; the argument comes back unchanged.
    Args text{std::string("1999/08/31 12:34")};
    // args is passed as an lvalue, so any value written back into it would be visible; the test
    // expects the text unchanged and nothing written to the line.
    Invoke(control, 0x68030002, Kind::PropertyLet, text);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0], Value{std::string("1999/08/31 12:34")});
    EXPECT_EQ(Get(control, "ErrorCode"), Value{int32_t{5}});
    EXPECT_TRUE(rig.line->Written().empty());
}

// After the rig is given an answer for the version query, GetDevVersion returns -1 (true) and
// DeviceVersion reads "V1.23".
TEST_F(DispatchCalls, TerminalOperationsGoThroughToTheLine) {
    rig.AnswerQuery('Z', "V1.23");
    Object config = Child("Config");
    EXPECT_EQ(Call(config, "GetDevVersion"), Value{int32_t{-1}});
    EXPECT_EQ(Get(config, "DeviceVersion"), Value{std::string("V1.23")});
    EXPECT_TRUE(rig.line->Mismatches().empty());
    // A silent terminal: False, and the reason in ErrorCode.
    EXPECT_EQ(Call(config, "GetDevVersion"), Value{int32_t{0}});
    EXPECT_EQ(Get(control, "ErrorCode"), Value{int32_t{1}});
}

}  // namespace
}  // namespace kelo::dispatch
