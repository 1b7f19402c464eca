/*
 * Implements late-bound calls on the library's described classes. Each class's ClassInfo holds its
 * slots in interface order. A caller finds a member id by name, ignoring case. Invoke then finds
 * the slot of that id and kind, checks the argument count, appends defaults for missing optional
 * arguments and calls the slot's invoker on the object. The As* helpers convert loosely typed
 * values and raise 13, 6 or 5. Collections hand out an Enumerator object that has its own class
 * description here; the address of that description is how EnumeratorItems recognises it.
 */
#include "common/Dispatch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "common/Conversions.h"
#include "common/KeloError.h"

namespace kelo::dispatch {

namespace {

// Letters are compared ignoring case, and texts of different length never match. The cast to
// unsigned char keeps tolower defined for bytes above 0x7F.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// What a collection's NewEnum hands out: a cursor over a fixed list.
struct Enumerator {
    // The items are copied in when the enumerator is made. `pos` is the index of the next item to
    // give and never passes items.size().
    std::vector<Value> items;
    size_t pos = 0;
};

const ClassInfo& EnumeratorClass() {
    using M = Members<Enumerator>;
    // Built once, on first use. Its address is what MakeEnumerator stores and what EnumeratorItems
    // compares against.
    static const ClassInfo info(
        "Enumerator", "Walks the items of a collection in position order.",
        {
            M::Method("Next", 1, "Variant",
                      [](Enumerator& e, Args&) -> Value {
                          return e.pos < e.items.size() ? e.items[e.pos++] : Value{};
                      }),
            M::Method("Skip", 2, "",
                      [](Enumerator& e, Args& a) -> Value {
                          // The count goes through AsInt32, so 1.5 becomes 2; a negative count
                          // raises 5.
                          int32_t n = AsInt32(a[0]);
                          if (n < 0) Raise(err::InvalidArgument);
                          // Skipping past the end stops at the end, after which Next gives Empty.
                          // With 3 items, pos 1 and a count of 5, pos becomes 3.
                          e.pos = std::min(e.items.size(), e.pos + static_cast<size_t>(n));
                          return {};
                      },
                      {{"count", "Long"}}),
            M::Method("Reset", 3, "",
                      [](Enumerator& e, Args&) -> Value {
                          e.pos = 0;
                          return {};
                      }),
        });
    return info;
}

}  // namespace

// --- ClassInfo ---------------------------------------------------------------

ClassInfo::ClassInfo(std::string_view name, std::string_view help, std::vector<Slot> slots,
                     std::vector<EventInfo> events)
    : name_(name), help_(help), slots_(std::move(slots)), events_(std::move(events)) {}

std::optional<int32_t> ClassInfo::IdOfName(std::string_view name) const {
    // The first slot with that name wins. The get and let of one property share an id, so either
    // one gives the same answer.
    for (const Slot& slot : slots_)
        if (SameName(slot.name, name)) return slot.dispid;
    return std::nullopt;
}

const Slot* ClassInfo::Find(int32_t dispid, Kind kind) const {
    for (const Slot& slot : slots_)
        if (slot.dispid == dispid && slot.kind == kind) return &slot;
    return nullptr;
}

uint8_t ClassInfo::KindsOf(int32_t dispid) const {
    uint8_t kinds = 0;
    // Each Kind value is a single bit, so OR-ing them gives a mask: a property with a get (2) and
    // a let (4) gives 6.
    for (const Slot& slot : slots_)
        if (slot.dispid == dispid) kinds |= static_cast<uint8_t>(slot.kind);
    return kinds;
}

std::vector<std::string_view> ClassInfo::MemberNames(bool withHidden) const {
    std::vector<std::string_view> names;
    for (const Slot& slot : slots_) {
        if (slot.Hidden() && !withHidden) continue;
        // Names are compared exactly here, so the get and let of one property are listed once, at
        // the place of the first slot. Each hidden slot is skipped by its own flag.
        if (std::find(names.begin(), names.end(), slot.name) == names.end())
            names.push_back(slot.name);
    }
    return names;
}

std::vector<const ClassInfo*> AllClasses() {
    // This order is the one hosts see: the control first, then the other classes in this fixed
    // order.
    return {
        &DispatchClass<KeloControl>(), &DispatchClass<clsConfig>(),   &DispatchClass<AlarmTable>(),
        &DispatchClass<AlarmItem>(),   &DispatchClass<DepartTable>(), &DispatchClass<DepartItem>(),
        &DispatchClass<ShiftTable>(),  &DispatchClass<ShiftItem>(),   &DispatchClass<ColRecord>(),
        &DispatchClass<RdItem>(),      &DispatchClass<UfmtData>(),
    };
}

const ClassInfo* FindClass(std::string_view name) {
    // A linear search over the fixed list; the first class whose name matches, ignoring case, is
    // returned.
    for (const ClassInfo* cls : AllClasses())
        if (SameName(cls->Name(), name)) return cls;
    return nullptr;
}

// --- Calling -----------------------------------------------------------------

Value Invoke(const Object& object, int32_t dispid, Kind kind, Args& args) {
    // A null class pointer is refused like Nothing, because the slot lookup below needs it.
    if (object.IsNothing() || !object.cls) Raise(kObjectRequired, "Object required");
    const Slot* slot = object.cls->Find(dispid, kind);
    if (!slot) Raise(kNoSuchMember, "Object doesn't support this property or method");
    const size_t wanted = slot->params.size();
    // Only surplus arguments are checked here; missing ones are handled below.
    if (args.size() > wanted)
        Raise(kWrongArgumentCount, "Wrong number of arguments or invalid property assignment");
    // The arguments a caller left out: optional ones take their defaults. A
    // let or set always has its value last, so a missing value is an error.
    const bool valueLast = kind == Kind::PropertyLet || kind == Kind::PropertySetRef;
    if (valueLast && args.size() < wanted) Raise(kArgumentNotOptional, "Argument not optional");
    const size_t given = args.size();
    // Defaults are appended in parameter order, so only trailing parameters can be left out. With
    // 3 parameters, 1 given and defaults on the last two, both defaults are pushed. A missing
    // parameter without a default stops the call with 449.
    for (size_t i = given; i < wanted; ++i) {
        if (!slot->params[i].defaultValue) Raise(kArgumentNotOptional, "Argument not optional");
        args.push_back(*slot->params[i].defaultValue);
    }
    // The invoker receives exactly one argument per parameter, which the Members invokers rely on.
    Value result = slot->invoke(object.self.get(), args);
    // The appended defaults are removed again. The caller's vector keeps its own length, along
    // with whatever a by-reference member wrote into its entries.
    args.resize(given);
    return result;
}

Value Invoke(const Object& object, std::string_view name, Kind kind, Args args) {
    if (object.IsNothing() || !object.cls) Raise(kObjectRequired, "Object required");
    // The name is turned into an id first; the call then goes through the id overload with the
    // same kind.
    std::optional<int32_t> id = object.cls->IdOfName(name);
    if (!id) Raise(kNoSuchMember, "Object doesn't support this property or method");
    return Invoke(object, *id, kind, args);
}

Value Resolve(const Value& value) {
    Value current = value;
    // A chain of default members is short; the bound only guards a cycle.
    for (int depth = 0; depth < 8; ++depth) {
        // Only objects with a default get that takes no parameters are read further; anything else
        // is the result.
        const Object* object = std::get_if<Object>(&current);
        if (!object || object->IsNothing()) return current;
        const Slot* slot = object->cls->Find(kDispidValue, Kind::PropertyGet);
        if (!slot || !slot->params.empty()) return current;
        Args none;
        // Each pass replaces `current` with what the default member returns. After 8 passes the
        // last value is returned as it is, even when it is still an object.
        current = Invoke(*object, kDispidValue, Kind::PropertyGet, none);
    }
    return current;
}

// --- Conversions -------------------------------------------------------------

void RaiseTypeMismatch() {
    Raise(err::TypeMismatch);
}

double AsDouble(const Value& value) {
    return std::visit(
        [](const auto& v) -> double {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<V, int32_t> || std::is_same_v<V, double>) {
                return v;
            } else if constexpr (std::is_same_v<V, std::string>) {
                // Blanks are trimmed only for the comparison with "True" and "False", ignoring
                // case. The number itself is read from the untrimmed text, and TextToNumber allows
                // blanks around it.
                std::string trimmed = v;
                trimmed.erase(0, trimmed.find_first_not_of(' '));
                trimmed.erase(trimmed.find_last_not_of(' ') + 1);
                if (SameName(trimmed, "True")) return -1;
                if (SameName(trimmed, "False")) return 0;
                return TextToNumber(v);
            } else {
                // RaiseTypeMismatch never returns, so this branch needs no value.
                RaiseTypeMismatch();
            }
        },
        value);
}

int16_t AsInt16(const Value& value) {
    // A whole number skips the double step and is only range-checked, so 40000 raises 6.
    if (const int32_t* i = std::get_if<int32_t>(&value)) return CheckInt16(*i);
    return ToInt16(AsDouble(value));
}

int32_t AsInt32(const Value& value) {
    // A whole number passes unchanged. Anything else goes through AsDouble and half-to-even
    // rounding, so the text "2.5" gives 2.
    if (const int32_t* i = std::get_if<int32_t>(&value)) return *i;
    return ToInt32(AsDouble(value));
}

bool AsBool(const Value& value) {
    // Any non-zero number is true. "False" and Empty are false, and a non-numeric text raises 13.
    return AsDouble(value) != 0;
}

std::string AsText(const Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return "";
            } else if constexpr (std::is_same_v<V, int32_t>) {
                return PlainDecimal(v);
            } else if constexpr (std::is_same_v<V, double>) {
                // Default float formatting with precision 15 gives "0.1" for 0.1 and "1e+20" for
                // 1e20, the same as SignedDecimal without its leading blank.
                std::ostringstream out;
                out.precision(15);
                out << v;
                return out.str();
            } else if constexpr (std::is_same_v<V, std::string>) {
                return v;
            } else {
                RaiseTypeMismatch();
            }
        },
        value);
}

IndexKey AsIndexKey(const Value& value) {
    // Texts become keys, objects raise 13 and Empty raises 5. Numbers become positions after
    // AsInt32 rounding, so 1.5 gives 2.
    if (const std::string* key = std::get_if<std::string>(&value)) return *key;
    if (std::holds_alternative<Object>(value)) RaiseTypeMismatch();
    if (std::holds_alternative<std::monostate>(value)) Raise(err::InvalidArgument);
    return AsInt32(value);
}

Value FromBool(bool b) {
    return int32_t{b ? -1 : 0};
}

std::string DisplayText(const Value& value) {
    if (const Object* object = std::get_if<Object>(&value)) {
        if (object->IsNothing()) return "Nothing";
        // A live object shows its class name in brackets, such as "<AlarmItem>".
        return "<" + std::string(object->cls->Name()) + ">";
    }
    return AsText(value);
}

Object MakeEnumerator(std::vector<Value> items) {
    // The shared Enumerator is stored as a void pointer next to its class description, and that
    // pairing is how Invoke reaches the slots above.
    auto e = std::make_shared<Enumerator>();
    e->items = std::move(items);
    return Object{std::move(e), &EnumeratorClass()};
}

std::optional<std::vector<Value>> EnumeratorItems(const Value& value) {
    const Object* object = std::get_if<Object>(&value);
    if (!object || object->IsNothing() || object->cls != &EnumeratorClass()) return std::nullopt;
    // The class check above guarantees that `self` holds an Enumerator, which makes this cast
    // valid.
    const auto* e = static_cast<const Enumerator*>(object->self.get());
    // Only the items from pos onward are copied, and the enumerator itself is left unchanged: 5
    // items after Skip 2 give the last 3.
    return std::vector<Value>(e->items.begin() + static_cast<std::ptrdiff_t>(e->pos),
                              e->items.end());
}

}  // namespace kelo::dispatch
