// `kelo alarms`, `kelo departs` and `kelo shifts`: the terminal's tables,
// read, or replaced by the lines of a file.

#include <CLI/CLI.hpp>

#include "line/LineCommands.h"

namespace kelo::cli {

namespace {

// Holds both subcommands of one table. The FILE string sits behind a shared_ptr so that it keeps
// one address after this Table is copied out of AddTable, and so that it stays alive for the
// command lambdas that read it after parsing.
struct Table {
    CLI::App* read = nullptr;
    CLI::App* set = nullptr;
    std::shared_ptr<std::string> file = std::make_shared<std::string>();
};

// A table command reads the table; its `set` replaces it.
Table AddTable(CommandLine& commandLine, const char* name, const char* read, const char* form) {
    Table t;
    // The table's own subcommand reads the table, and "set" is nested beneath it.
    t.read = commandLine.App().add_subcommand(name, read);
    t.set = t.read->add_subcommand(
        "set",
        std::string("Replace the table with the lines of FILE (- for standard input): ") + form);
    // Zero or one subcommand is allowed, so a bare "alarms" reads the table and "alarms set FILE"
    // replaces it.
    t.read->require_subcommand(0, 1);
    // CLI11 binds the positional argument to the shared string and fills it during parsing.
    t.set->add_option("FILE", *t.file, "table file")->required();
    return t;
}

}  // namespace

void AddTableCommands(CommandLine& commandLine, const OpenTerminals& open) {
    Table alarms = AddTable(commandLine, "alarms",
                            "Read the alarm table: \"hh:mm delay\" lines (delay in seconds)",
                            "\"hh:mm delay\", delay 1-3599 seconds, at most 28");
    ChooseOnTheTerminals(commandLine, *alarms.read, open,
                         [](TerminalCommands& t) { return t.ReadAlarms(); });
    // The lambda captures the shared_ptr, not the string's value, because FILE is only known once
    // the command line has been parsed.
    ChooseOnTheTerminals(commandLine, *alarms.set, open, [file = alarms.file](TerminalCommands& t) {
        return t.WriteAlarms(*file);
    });

    Table departs = AddTable(commandLine, "departs",
                             "Read the company and department codes: \"0012 Company\", "
                             "\"0345 Depart\" lines",
                             "\"0012 Company\" (one at most) and \"0345 Depart\" (at most 16) "
                             "lines");
    // The flag is kept behind a shared_ptr for the same reason as FILE: CLI11 writes it during
    // parsing, and the lambda reads it later.
    auto allowEmpty = std::make_shared<bool>(false);
    departs.set->add_flag("--allow-empty", *allowEmpty,
                          "Write the table even without a Company line (the company code "
                          "becomes 0000) or with no line at all (every department code is "
                          "erased)");
    ChooseOnTheTerminals(commandLine, *departs.read, open,
                         [](TerminalCommands& t) { return t.ReadDeparts(); });
    ChooseOnTheTerminals(commandLine, *departs.set, open,
                         [file = departs.file, allowEmpty](TerminalCommands& t) {
                             return t.WriteDeparts(*file, *allowEmpty);
                         });

    // The shift table follows the same pattern as alarms, with one FILE argument and no extra
    // flags.
    Table shifts = AddTable(
        commandLine, "shifts", "Read the shift table: \"hh:mm lockkey autolock delay\" lines",
        "\"hh:mm lockkey autolock delay\", lock key 0-9, autolock 0/1, delay 0-99, at most 20");
    ChooseOnTheTerminals(commandLine, *shifts.read, open,
                         [](TerminalCommands& t) { return t.ReadShifts(); });
    ChooseOnTheTerminals(commandLine, *shifts.set, open, [file = shifts.file](TerminalCommands& t) {
        return t.WriteShifts(*file);
    });
}

}  // namespace kelo::cli
