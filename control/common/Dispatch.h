#pragma once
// Late-bound access to the library's classes. Every public class describes
// its interface once, as a table of slots in interface order: each slot is
// one accessor or method with its name, dispatch id, kind, parameters and an
// invoker. Hosts that only know names (scripts, the command line) find a
// member's id by name and call it by id with loosely typed values; the ids
// and the order of the slots are part of each class's contract.
//
// Values crossing this boundary are Empty, a whole number, a double, a text
// (one character per byte) or an object. Booleans cross as the whole numbers
// -1 (true) and 0 (false); a number is read as true when it is not 0.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "KeloCtrlExport.h"
#include "common/KeyedCollection.h"

namespace kelo {

class KeloControl;
class clsConfig;
class AlarmTable;
class AlarmItem;
class DepartTable;
class DepartItem;
class ShiftTable;
class ShiftItem;
class ColRecord;
class RdItem;
class UfmtData;

namespace dispatch {

// Errors of late binding, with the numbers callers of such interfaces know.
constexpr int32_t kObjectRequired = 424;       // a member was asked of Nothing
constexpr int32_t kNoSuchMember = 438;         // the object has no such member (or kind)
constexpr int32_t kArgumentNotOptional = 449;  // a required argument is missing
constexpr int32_t kWrongArgumentCount = 450;   // too many arguments

// Reserved dispatch ids.
constexpr int32_t kDispidValue = 0;     // the default member
constexpr int32_t kDispidNewEnum = -4;  // the enumerator of a collection

// The kind of one slot. The values are those of the invoke flags of
// dispatch interfaces, so that a set of kinds fits one mask.
enum class Kind : uint8_t { Method = 1, PropertyGet = 2, PropertyLet = 4, PropertySetRef = 8 };

// Slot attributes.
enum Flag : uint8_t {
    kHidden = 1,        // left out of member lists (NewEnum)
    kNonBrowsable = 2,  // left out of a host's property browser at design time
};

class ClassInfo;

// A reference to a live object of a described class; Nothing when `self` is
// empty. The reference shares ownership, as the library's objects are shared.
struct Object {
    std::shared_ptr<void> self;
    const ClassInfo* cls = nullptr;

    bool IsNothing() const { return self == nullptr; }
    bool operator==(const Object& other) const { return self == other.self && cls == other.cls; }
};

using Value = std::variant<std::monostate, int32_t, double, std::string, Object>;
using Args = std::vector<Value>;

// One parameter of a slot. A parameter with a default is optional.
struct Param {
    std::string_view name;
    std::string_view type;
    bool byRef = false;
    std::optional<Value> defaultValue = std::nullopt;
};

// One entry of an interface. For a property let or set, the new value is the
// last parameter.
struct Slot {
    std::string_view name;
    Kind kind = Kind::Method;
    int32_t dispid = 0;
    std::string_view type;  // result (methods, gets) or property type; "" for none
    std::vector<Param> params;
    uint8_t flags = 0;
    std::string_view help;
    std::function<Value(void* self, Args& args)> invoke;

    bool Hidden() const { return flags & kHidden; }
    bool IsDefault() const { return dispid == kDispidValue; }
};

// An event of a class's event interface.
struct EventInfo {
    std::string_view name;
    int32_t dispid = 0;
    std::vector<Param> params;
};

class KELO_API ClassInfo {
  public:
    ClassInfo(std::string_view name, std::string_view help, std::vector<Slot> slots,
              std::vector<EventInfo> events = {});

    std::string_view Name() const { return name_; }
    std::string_view Help() const { return help_; }
    // Every slot, in interface order.
    const std::vector<Slot>& Slots() const { return slots_; }
    const std::vector<EventInfo>& Events() const { return events_; }

    // The id of a member by its name; letter case is not significant, as in
    // every late-bound call. Nothing when the class has no such member.
    std::optional<int32_t> IdOfName(std::string_view name) const;
    // The slot of a member of the given kind, or nullptr.
    const Slot* Find(int32_t dispid, Kind kind) const;
    // The kinds a member offers, as a mask of Kind values (0: no such member).
    uint8_t KindsOf(int32_t dispid) const;
    // Member names in interface order, each once; hidden members only when asked.
    std::vector<std::string_view> MemberNames(bool withHidden = false) const;

  private:
    std::string_view name_;
    std::string_view help_;
    std::vector<Slot> slots_;
    std::vector<EventInfo> events_;
};

// The description of a library class. Each is defined next to its class.
template <class T>
const ClassInfo& DispatchClass();
template <>
KELO_API const ClassInfo& DispatchClass<KeloControl>();
template <>
KELO_API const ClassInfo& DispatchClass<clsConfig>();
template <>
KELO_API const ClassInfo& DispatchClass<AlarmTable>();
template <>
KELO_API const ClassInfo& DispatchClass<AlarmItem>();
template <>
KELO_API const ClassInfo& DispatchClass<DepartTable>();
template <>
KELO_API const ClassInfo& DispatchClass<DepartItem>();
template <>
KELO_API const ClassInfo& DispatchClass<ShiftTable>();
template <>
KELO_API const ClassInfo& DispatchClass<ShiftItem>();
template <>
KELO_API const ClassInfo& DispatchClass<ColRecord>();
template <>
KELO_API const ClassInfo& DispatchClass<RdItem>();
template <>
KELO_API const ClassInfo& DispatchClass<UfmtData>();

// Every public class of the library, the control first.
KELO_API std::vector<const ClassInfo*> AllClasses();
// A class by its name (letter case not significant), or nullptr.
KELO_API const ClassInfo* FindClass(std::string_view name);

// --- Calling ---------------------------------------------------------------

// Calls one slot of `object`: missing optional arguments take their
// defaults, and the arguments are converted as the slot needs them. After
// the call, by-reference arguments hold what the member left in them.
// Raises 424 for Nothing, 438 when the member lacks that kind, 449 for a
// missing required argument, 450 for too many, and whatever the member or
// the conversion of an argument raises.
KELO_API Value Invoke(const Object& object, int32_t dispid, Kind kind, Args& args);
// The same, with the member found by name (438 when there is none).
KELO_API Value Invoke(const Object& object, std::string_view name, Kind kind, Args args = {});

// Reads the default member of an object (with no arguments) until the value
// is no longer an object; objects without one stay as they are.
KELO_API Value Resolve(const Value& value);

// --- Conversions at the boundary --------------------------------------------

// Raises type mismatch (13) for a text that is not a number (the texts
// "True" and "False" are -1 and 0) and for objects; Empty is 0; whole values
// are rounded half to even and raise overflow (6) when they do not fit.
KELO_API double AsDouble(const Value& value);
KELO_API int16_t AsInt16(const Value& value);
KELO_API int32_t AsInt32(const Value& value);
KELO_API bool AsBool(const Value& value);
// Numbers in their plain decimal form; Empty is the empty text; objects
// raise type mismatch (13).
KELO_API std::string AsText(const Value& value);
// A number picks a position, a text a key.
KELO_API IndexKey AsIndexKey(const Value& value);
// The object, or type mismatch (13) when the value is not one of class T
// (Nothing is accepted and gives nullptr).
template <class T>
std::shared_ptr<T> AsObject(const Value& value);

KELO_API Value FromBool(bool b);
template <class T>
Value FromObject(std::shared_ptr<T> object) {
    return Object{std::move(object), &DispatchClass<T>()};
}

// The value as a line of text: numbers in plain decimal form, texts as they
// are, Empty as "", Nothing as "Nothing", other objects as their class name
// in angle brackets.
KELO_API std::string DisplayText(const Value& value);

// An enumerator over `items` (what a collection's NewEnum returns). Its
// members: Next (the next item, Empty past the last), Skip (count), Reset.
KELO_API Object MakeEnumerator(std::vector<Value> items);
// Every item an enumerator has still to give, in order; nothing for values
// that are not enumerators.
KELO_API std::optional<std::vector<Value>> EnumeratorItems(const Value& value);

// --- Building tables ---------------------------------------------------------

// Slot constructors for the member tables of class T. The invoker receives
// the object and exactly one argument per parameter.
template <class T>
struct Members {
    using Fn = Value (*)(T& self, Args& args);

    static Slot Make(std::string_view name, Kind kind, int32_t dispid, std::string_view type,
                     std::vector<Param> params, Fn fn, uint8_t flags = 0,
                     std::string_view help = {}) {
        Slot slot;
        slot.name = name;
        slot.kind = kind;
        slot.dispid = dispid;
        slot.type = type;
        slot.params = std::move(params);
        slot.flags = flags;
        slot.help = help;
        slot.invoke = [fn](void* self, Args& args) { return fn(*static_cast<T*>(self), args); };
        return slot;
    }
    static Slot Get(std::string_view name, int32_t dispid, std::string_view type, Fn fn,
                    std::vector<Param> params = {}, uint8_t flags = 0, std::string_view help = {}) {
        return Make(name, Kind::PropertyGet, dispid, type, std::move(params), fn, flags, help);
    }
    // A let or set takes the new value as its one parameter.
    static Slot Let(std::string_view name, int32_t dispid, std::string_view type, Fn fn,
                    bool byRef = false, uint8_t flags = 0, std::string_view help = {}) {
        return Make(name, Kind::PropertyLet, dispid, type, {{"value", type, byRef}}, fn, flags,
                    help);
    }
    static Slot SetRef(std::string_view name, int32_t dispid, std::string_view type, Fn fn,
                       uint8_t flags = 0) {
        return Make(name, Kind::PropertySetRef, dispid, type, {{"value", type, true}}, fn, flags);
    }
    static Slot Method(std::string_view name, int32_t dispid, std::string_view type, Fn fn,
                       std::vector<Param> params = {}, uint8_t flags = 0,
                       std::string_view help = {}) {
        return Make(name, Kind::Method, dispid, type, std::move(params), fn, flags, help);
    }
};

// Raises type mismatch (13).
[[noreturn]] KELO_API void RaiseTypeMismatch();

template <class T>
std::shared_ptr<T> AsObject(const Value& value) {
    const Object* object = std::get_if<Object>(&value);
    if (!object) RaiseTypeMismatch();
    if (object->IsNothing()) return nullptr;
    if (object->cls != &DispatchClass<T>()) RaiseTypeMismatch();
    return std::static_pointer_cast<T>(object->self);
}

}  // namespace dispatch
}  // namespace kelo
