#pragma once
// `kelo call`: statements that name a member of the control or of one of its
// objects by a dotted path and call it through the late-bound interfaces.
//
//   Alarm.Count                 a property of a child object
//   Config.IDLength 8           a let: more arguments than the get takes
//   Alarm.Item(2).Delay         arguments of inner steps in parentheses
//   KeloControl.Scan 4800       the control itself
//
// Arguments are numbers when they read as numbers, else texts; a text in
// double quotes is always a text ("0012" is a key, 12 a position).

#include <string>
#include <string_view>
#include <vector>

#include "common/Dispatch.h"
#include "shared/UsageError.h"

namespace kelo::cli {

struct PathStep {
    std::string name;
    dispatch::Args args;
    bool hasParens = false;
};

// One literal: a quoted text, a number, or a bare text.
dispatch::Value LiteralValue(std::string_view text);
// "A.B(1, \"x\").C" into its steps. Raises UsageError.
std::vector<PathStep> ParseCallPath(std::string_view path);

struct CallStatement {
    std::string path;
    std::vector<std::string> args;
};
// Tokens split into statements at each lone "then". Raises UsageError.
std::vector<CallStatement> SplitStatements(const std::vector<std::string>& tokens);

// Runs one statement against `control` (an object of class KeloControl).
// Raises what the member raises, and UsageError for a path that names
// nothing.
dispatch::Value RunStatement(const dispatch::Object& control, const CallStatement& statement);

// The lines a result prints as: an enumerator gives one line per item,
// objects their default value, Empty nothing.
std::vector<std::string> ResultLines(const dispatch::Value& value);

// A class's members for `kelo call --list`, one line each.
std::vector<std::string> MemberListing(const dispatch::ClassInfo& cls);

}  // namespace kelo::cli
