// `kelo call`: any member of the control or its objects, by name; and
// `kelo call --list`, the members there are, which needs no line.

#include <CLI/CLI.hpp>
#include <ostream>

#include "common/Dispatch.h"
#include "line/Call.h"
#include "line/LineCommands.h"
#include "shared/ExitStatus.h"

namespace kelo::cli {

namespace {

// The members of one class, or of every class.
int ListMembers(const std::vector<std::string>& className, std::ostream& out, std::ostream& err) {
    // An unknown class name fails on the first class visited, before anything is printed; with no
    // name, every class is listed.
    for (const dispatch::ClassInfo* cls : dispatch::AllClasses()) {
        if (!className.empty() && !dispatch::FindClass(className[0])) {
            err << "kelo: no class \"" << className[0] << "\"\n";
            return kUsage;
        }
        // Classes are matched by the pointer FindClass returns, so only the class named is
        // printed.
        if (!className.empty() && cls != dispatch::FindClass(className[0])) continue;
        out << cls->Name() << " - " << cls->Help() << '\n';
        for (const std::string& line : MemberListing(*cls)) out << "  " << line << '\n';
    }
    return kOk;
}

}  // namespace

// The flag and the words are held in shared_ptrs because CLI11 writes to them while parsing and
// the callback reads them later, both after this function has returned.
void AddCallCommand(CommandLine& commandLine, const OpenTerminals& open) {
    CLI::App* call = commandLine.App().add_subcommand(
        "call",
        "Call any member of the control or its objects by name; prints the result.\n"
        "  STATEMENT is Object.Member, e.g. Config.Refresh, Alarm.Item(2).Delay,\n"
        "  KeloControl.Scan 4800; further words are its arguments (numbers when they\n"
        "  read as numbers, \"quoted\" for texts). Statements are run in one session,\n"
        "  separated by the word then. Booleans are -1 and 0.");
    auto list = std::make_shared<bool>(false);
    auto tokens = std::make_shared<std::vector<std::string>>();
    call->add_flag("--list", *list,
                   "List the members (dispatch id, kind, signature) of the class named, or of "
                   "every class");
    call->add_option("statement", *tokens, "STATEMENT [ARG...] [then STATEMENT ...]");
    call->callback([&commandLine, call, open, list, tokens] {
        // --list takes at most one word, the class name; with none it lists every class, and it
        // needs no line.
        if (*list && tokens->size() > 1)
            return commandLine.Refuse("call --list takes at most one class name");
        if (*list)
            return commandLine.Choose(*call, [tokens](const Invocation& in) {
                return ListMembers(*tokens, in.out, in.err);
            });
        if (tokens->empty())
            return commandLine.Refuse("call: a statement is needed (kelo call --help)");
        // The whole token list goes to TerminalCommands::Call, which splits it into statements for
        // one session.
        commandLine.Choose(
            *call, OnTheTerminals(open, [tokens](TerminalCommands& t) { return t.Call(*tokens); }));
    });
}

}  // namespace kelo::cli
