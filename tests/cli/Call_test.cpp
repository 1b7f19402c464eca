// `kelo call`: literals, paths and statements, and calls through the
// control's late-bound interfaces.

#include "line/Call.h"

#include <gtest/gtest.h>

#include "ControlOnScript.h"
#include "KeloCtrl.h"

namespace kelo::cli {
namespace {

using dispatch::Value;

// Unquoted text that reads as a whole number in 32-bit range becomes an int32_t, and text with a
// decimal point becomes a double. Quoted text stays a string with its leading zeros kept. Anything
// that is neither, such as a time of day, also stays a string.
TEST(CallSyntax, LiteralsAreNumbersUnlessQuoted) {
    EXPECT_EQ(LiteralValue("12"), Value{int32_t{12}});
    EXPECT_EQ(LiteralValue("-3"), Value{int32_t{-3}});
    EXPECT_EQ(LiteralValue("2.5"), Value{2.5});
    EXPECT_EQ(LiteralValue("\"0012\""), Value{std::string("0012")});
    // Inside quotes a doubled quote stands for one quote, so the outer pair is removed and each ""
    // inside becomes ".
    EXPECT_EQ(LiteralValue("\"say \"\"hi\"\"\""), Value{std::string("say \"hi\"")});
    EXPECT_EQ(LiteralValue("08:30"), Value{std::string("08:30")});
    // 99999999999 is past the int32 maximum of 2147483647, so it comes back as a double instead of
    // an int32_t.
    EXPECT_EQ(LiteralValue("99999999999"), Value{99999999999.0});
}

TEST(CallSyntax, PathsAndStatements) {
    // A path splits at its dots into steps, each with a name and parsed literal arguments. A comma
    // inside a quoted argument does not split it, so "a,b" stays one string.
    auto steps = ParseCallPath("Alarm.Item(2, \"a,b\").Delay");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].name, "Item");
    EXPECT_EQ(steps[1].args, (dispatch::Args{int32_t{2}, std::string("a,b")}));
    EXPECT_TRUE(steps[2].args.empty());
    // Each of these is malformed: empty, a leading or trailing dot, an unclosed parenthesis, an
    // empty step, an empty argument, or a character outside a name. The streamed text shows which
    // case failed.
    for (const char* bad :
         {"", "Alarm.", ".Count", "Alarm.Item(1", "Alarm..Count", "Alarm.Item(1,)", "Alarm-Count"})
        EXPECT_THROW(ParseCallPath(bad), UsageError) << bad;

    // "then" separates statements. The first token of each is its path and the rest are its
    // arguments.
    auto statements = SplitStatements({"Config.Refresh", "then", "Config.IDLength", "8"});
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[1].path, "Config.IDLength");
    EXPECT_EQ(statements[1].args, std::vector<std::string>{"8"});
    // A leading or trailing "then" leaves a statement with no path, which is refused.
    EXPECT_THROW(SplitStatements({"then", "A.B"}), UsageError);
    EXPECT_THROW(SplitStatements({"A.B", "then"}), UsageError);
}

class CallRun : public ::testing::Test {
  protected:
    // Statements run in order against the same root, so an earlier let is seen by a later get.
    // Each statement's result lines are appended in turn.
    std::vector<std::string> Run(std::vector<std::string> tokens) {
        std::vector<std::string> lines;
        for (const CallStatement& s : SplitStatements(tokens))
            for (const std::string& line : ResultLines(RunStatement(root, s)))
                lines.push_back(line);
        return lines;
    }
    test::ControlOnScript rig;
    // root must be declared after rig, because members are built in declaration order and root
    // reads rig.control.
    dispatch::Object root{rig.control, &dispatch::DispatchClass<KeloControl>()};
};

TEST_F(CallRun, GetsLetsAndMethodsByPath) {
    // With an argument the property is let and yields no line; without one it is read. The control
    // can be named by its class or left out.
    EXPECT_EQ(Run({"KeloControl.BaudRate", "4800", "then", "BaudRate"}),
              std::vector<std::string>{"4800"});
    // Checks that the let reached the control itself, not only the dispatch layer.
    EXPECT_EQ(rig.control->BaudRate(), 4800);
    // A child object named by its class, an item by position and by key.
    EXPECT_EQ(Run({"AlarmTable.Add", "08:30", "90", "then", "Alarm.Add", "12:00", "then",
                   "Alarm.Count", "then", "Alarm.Item(1).Delay", "then", "Alarm.Item", "\"12:00\"",
                   "then", "Alarm.NewEnum"}),
              (std::vector<std::string>{"08:30", "12:00", "2", "90", "12:00", "08:30", "12:00"}));
    // The key is quoted so that it stays the string "0012" and does not become the number 12.
    EXPECT_EQ(Run({"Depart.Add", "12", "-1", "then", "Depart.Item(\"0012\").Company"}),
              (std::vector<std::string>{"12", "-1"}));
    // A repeat is refused quietly: Nothing.
    EXPECT_EQ(Run({"Alarm.Add", "08:30"}), std::vector<std::string>{"Nothing"});
    // The control itself has no default member to show.
    EXPECT_EQ(Run({"KeloControl"}), std::vector<std::string>{"<KeloControl>"});
}

TEST_F(CallRun, ThePathMustNameSomething) {
    EXPECT_THROW(Run({"Alarm.Fly"}), UsageError);
    // AlarmItem is a class name but not a member of the control, so it cannot start a path.
    EXPECT_THROW(Run({"AlarmItem.Delay"}), UsageError);  // reached through its table
    EXPECT_THROW(Run({"Alarm.Count.Value"}), UsageError);
    EXPECT_THROW(Run({"Alarm.Add(\"08:30\").Delay.X"}), UsageError);
    // Errors of the member itself come through as they are.
    try {
        // The let of ID with 40 is refused by the control. Its KeloError keeps its own number and
        // is not turned into a UsageError.
        Run({"ID", "40"});
        ADD_FAILURE();
    } catch (const KeloError& e) {
        EXPECT_EQ(e.Number(), err::MistakeValue);
    }
}

TEST(CallListing, ShowsIdsKindsAndSignatures) {
    auto lines = MemberListing(dispatch::DispatchClass<KeloControl>());
    // Returns the first listing line that contains the text, or an empty string. The column
    // spacing is therefore part of what each check expects.
    auto find = [&](const std::string& part) {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return l;
        return std::string();
    };
    EXPECT_NE(find("0x6003000C  method  Scan(Optional FixedBaud As Integer = 0) As Boolean"), "");
    EXPECT_NE(find("0x68030002  let     DevDateTime = String  [not browsable]"), "");
    EXPECT_NE(find("0x4003000A  set     Alarm = AlarmTable"), "");
}

}  // namespace
}  // namespace kelo::cli
