/*
 * Turns the words given to `kelo call` into late-bound calls on dispatch objects. SplitStatements
 * groups the tokens into statements at each "then". RunStatement parses a statement's dotted path
 * with ParseCallPath and adds the remaining words as arguments of the last step. It then resolves
 * the first step to the control, one of its members, or a child class name mapped by ChildOfClass,
 * and walks the steps through Step, where each step before the last must yield an Object that is
 * not Nothing. LiteralValue decides how each argument text becomes a Value. ResultLines and
 * MemberListing format a result and a class's members as lines.
 */
#include "line/Call.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "common/KeloError.h"
#include "link/KeloControl.h"

namespace kelo::cli {

using namespace kelo::dispatch;

namespace {

// ASCII case-insensitive comparison; texts of different lengths never match.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Strips only spaces and tabs; a text made only of these gives "".
std::string Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// The control's child objects may also be named by their class.
const char* ChildOfClass(std::string_view name) {
    // Pairs each class name with the control's member that reaches an object of it, so
    // "AlarmTable.Count" is run as "Alarm.Count".
    static const std::pair<const char*, const char*> kChildren[] = {
        {"AlarmTable", "Alarm"}, {"ShiftTable", "Shift"}, {"DepartTable", "Depart"},
        {"ColRecord", "Record"}, {"clsConfig", "Config"},
    };
    for (const auto& [cls, member] : kChildren)
        if (SameName(name, cls)) return member;
    return nullptr;
}

// A method is always called as a method, and an inner step is always a get. On the last step a get
// is used when it takes at least as many parameters as were given. So "Config.IDLength" reads,
// while "Config.IDLength 8", with a get taking none, becomes a let. Otherwise the let is tried,
// then the set-ref, then a get anyway.
Value Step(const Object& object, const PathStep& step, bool last) {
    std::optional<int32_t> id = object.cls->IdOfName(step.name);
    if (!id)
        throw UsageError(std::string(object.cls->Name()) + " has no member \"" + step.name +
                         "\" (kelo call --list " + std::string(object.cls->Name()) + ")");
    uint8_t kinds = object.cls->KindsOf(*id);
    Args args = step.args;
    auto has = [&](Kind k) { return kinds & static_cast<uint8_t>(k); };
    Kind kind;
    if (has(Kind::Method)) {
        kind = Kind::Method;
    } else if (!last) {
        kind = Kind::PropertyGet;
    } else {
        const Slot* get = object.cls->Find(*id, Kind::PropertyGet);
        if (get && args.size() <= get->params.size())
            kind = Kind::PropertyGet;
        else if (has(Kind::PropertyLet))
            kind = Kind::PropertyLet;
        else if (has(Kind::PropertySetRef))
            kind = Kind::PropertySetRef;
        else
            kind = Kind::PropertyGet;
    }
    return Invoke(object, *id, kind, args);
}

}  // namespace

// A quoted text loses its outer quotes, and each doubled quote inside stands for one. For
// `"a""b"`, the quote at index 2 copies once and skips index 3, giving a"b.
Value LiteralValue(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        std::string out;
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            out += text[i];
            if (text[i] == '"' && i + 2 < text.size() && text[i + 1] == '"') ++i;
        }
        return out;
    }
    // A whole number is an int32 when it fits and has fewer than 12 characters, else a double:
    // "3000000000" becomes 3e9. "0012" matches too and becomes the number 12.
    static const std::regex kWhole("[+-]?[0-9]+");
    static const std::regex kReal("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?");
    std::string s(text);
    if (std::regex_match(s, kWhole)) {
        long long v = std::strtoll(s.c_str(), nullptr, 10);
        if (v >= INT32_MIN && v <= INT32_MAX && s.size() < 12) return static_cast<int32_t>(v);
        return std::strtod(s.c_str(), nullptr);
    }
    // "1.5", ".5" and "2e3" become doubles; text matching neither pattern, such as "abc" or
    // "1.2.3", stays text.
    if (std::regex_match(s, kReal)) return std::strtod(s.c_str(), nullptr);
    return s;
}

// Each step is a run of letters, digits and underscores, optionally followed by a parenthesised
// argument list that commas and ")" outside quotes split. "()" gives no arguments but sets
// hasParens; "(1,)" and "(,1)" fail as an empty argument.
std::vector<PathStep> ParseCallPath(std::string_view path) {
    std::vector<PathStep> steps;
    size_t at = 0;
    auto bad = [&](const std::string& why) {
        return UsageError("\"" + std::string(path) + "\": " + why);
    };
    while (at < path.size()) {
        PathStep step;
        size_t start = at;
        while (at < path.size() &&
               (std::isalnum(static_cast<unsigned char>(path[at])) || path[at] == '_'))
            ++at;
        step.name = std::string(path.substr(start, at - start));
        if (step.name.empty()) throw bad("a member name is missing");
        if (at < path.size() && path[at] == '(') {
            step.hasParens = true;
            ++at;
            std::string current;
            bool quoted = false, any = false;
            for (;; ++at) {
                if (at >= path.size()) throw bad("a \"(\" is not closed");
                char c = path[at];
                // A doubled quote toggles twice and so stays quoted, matching how LiteralValue
                // reads it.
                if (c == '"') quoted = !quoted;
                if (!quoted && (c == ',' || c == ')')) {
                    std::string arg = Trim(current);
                    if (arg.empty() && (any || c == ',')) throw bad("an argument is empty");
                    if (!arg.empty()) step.args.push_back(LiteralValue(arg));
                    current.clear();
                    any = true;
                    if (c == ')') break;
                    continue;
                }
                current += c;
            }
            // Steps past the closing ")".
            ++at;
        }
        steps.push_back(std::move(step));
        if (at == path.size()) break;
        // Only "." may follow a step, so "A.B x" or "A(1)B" fails here; a trailing "." fails just
        // below.
        if (path[at] != '.') throw bad("expected \".\" after " + steps.back().name);
        ++at;
        if (at == path.size()) throw bad("a member name is missing");
    }
    // Reached only for an empty path, since the loop throws or pushes a step otherwise.
    if (steps.empty()) throw bad("nothing to call");
    return steps;
}

// The first token and each token after a "then" is a path, and the rest are its arguments.
// ["Alarm.Count", "then", "Config.IDLength", "8"] gives two statements. A leading, doubled or
// trailing "then" fails.
std::vector<CallStatement> SplitStatements(const std::vector<std::string>& tokens) {
    std::vector<CallStatement> statements;
    bool expectPath = true;
    for (const std::string& token : tokens) {
        if (token == "then") {
            if (expectPath) throw UsageError("\"then\" must stand between two statements");
            expectPath = true;
            continue;
        }
        if (expectPath) {
            statements.push_back({token, {}});
            expectPath = false;
        } else {
            statements.back().args.push_back(token);
        }
    }
    if (statements.empty() || expectPath) throw UsageError("a statement is missing");
    return statements;
}

Value RunStatement(const Object& control, const CallStatement& statement) {
    std::vector<PathStep> steps = ParseCallPath(statement.path);
    // The words after the path belong to the last step: "Alarm.Item(2).Delay 5" passes 5 to Delay.
    for (const std::string& arg : statement.args) steps.back().args.push_back(LiteralValue(arg));

    // The first step names the control, one of its members, or the class of
    // one of its child objects.
    Object current = control;
    size_t first = 0;
    // "KeloControl" without parentheses names the control itself and is skipped; given alone, it
    // returns the control below.
    if (SameName(steps[0].name, "KeloControl") && !steps[0].hasParens) {
        first = 1;
    } else if (!control.cls->IdOfName(steps[0].name)) {
        if (const char* member = ChildOfClass(steps[0].name)) {
            steps[0].name = member;
        } else if (FindClass(steps[0].name)) {
            throw UsageError(steps[0].name + " is reached through its table or collection, e.g. " +
                             "Alarm.Item(1).Delay");
        }
    }
    if (first == steps.size()) return current;
    Value value;
    for (size_t i = first; i < steps.size(); ++i) {
        // The last flag lets Step pick a let or set for the final step only.
        value = Step(current, steps[i], i + 1 == steps.size());
        if (i + 1 == steps.size()) break;
        // Every step before the last must give a non-Nothing object to continue the walk.
        const Object* next = std::get_if<Object>(&value);
        if (!next) throw UsageError(steps[i].name + " is not an object");
        if (next->IsNothing()) throw UsageError(steps[i].name + " is Nothing");
        current = *next;
    }
    return value;
}

// An enumerator prints one resolved line per item; any other value is resolved to its default, and
// Empty (monostate) prints no line.
std::vector<std::string> ResultLines(const Value& value) {
    std::vector<std::string> lines;
    if (auto items = EnumeratorItems(value)) {
        for (const Value& item : *items) lines.push_back(DisplayText(Resolve(item)));
        return lines;
    }
    Value shown = Resolve(value);
    if (std::holds_alternative<std::monostate>(shown)) return lines;
    lines.push_back(DisplayText(shown));
    return lines;
}

// Each slot prints as its dispatch id in eight hex digits, its padded kind, and its signature. For
// a let or set, the last parameter is the assigned value and is shown as " = Type" after the name
// instead of inside the parentheses.
std::vector<std::string> MemberListing(const ClassInfo& cls) {
    std::vector<std::string> lines;
    for (const Slot& slot : cls.Slots()) {
        const char* kind = "";
        switch (slot.kind) {
            case Kind::Method:
                kind = "method";
                break;
            case Kind::PropertyGet:
                kind = "get";
                break;
            case Kind::PropertyLet:
                kind = "let";
                break;
            case Kind::PropertySetRef:
                kind = "set";
                break;
        }
        char head[96];
        std::snprintf(head, sizeof head, "0x%08X  %-6s  ", static_cast<uint32_t>(slot.dispid),
                      kind);
        std::string line = head + std::string(slot.name);
        std::vector<Param> params = slot.params;
        const bool valueLast = slot.kind == Kind::PropertyLet || slot.kind == Kind::PropertySetRef;
        std::string value;
        if (valueLast && !params.empty()) {
            value = " = " + std::string(params.back().type);
            params.pop_back();
        }
        // Methods always show parentheses, even with no parameters; properties show them only when
        // they take any.
        if (!params.empty() || slot.kind == Kind::Method) {
            line += "(";
            for (size_t i = 0; i < params.size(); ++i) {
                const Param& p = params[i];
                if (i) line += ", ";
                if (p.defaultValue) line += "Optional ";
                if (p.byRef) line += "ByRef ";
                line += std::string(p.name) + " As " + std::string(p.type);
                if (p.defaultValue) line += " = " + DisplayText(*p.defaultValue);
            }
            line += ")";
        }
        // The member's own type is shown only for methods and gets; a let or set shows the value's
        // type instead.
        if (!valueLast && !slot.type.empty()) line += " As " + std::string(slot.type);
        line += value;
        if (slot.IsDefault()) line += "  [default]";
        if (slot.Hidden()) line += "  [hidden]";
        if (slot.flags & kNonBrowsable) line += "  [not browsable]";
        lines.push_back(line);
    }
    return lines;
}

}  // namespace kelo::cli
