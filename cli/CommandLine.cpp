/*
 * Builds the program's command line with CLI11 and turns it into request_. Build binds each option
 * straight to a field of request_ or to a raw holder (idTexts_, format_, clockWords_, helpWords_,
 * callList_), and keeps the subcommand pointers in Subcommands. Parse runs CLI11; help and version
 * requests and parse errors become an exit status, and CommandMistake is tried first to give a
 * clearer message about a wrong or missing command. After a good parse, a `help` command is
 * answered by ShowHelp; otherwise Finish converts the raw holders, applies checks that span
 * options, and Subcommands::Chosen picks the command. The constructor calls Build, so Parse may be
 * called right away.
 */
#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <regex>

#include "ExitStatus.h"
#include "Formats.h"
#include "StoreCommands.h"

namespace kelo::cli {

namespace {

// Passed to the CLI::App constructor, so it heads the program's own help.
const char* kDescription =
    "kelo talks to KALVON attendance terminals (time recorders) on a serial line:\n"
    "it tests the connection, finds the line settings, reads and sets the clock and\n"
    "the configuration, downloads the clockings into files, and reads and replaces\n"
    "the alarm, code and shift tables. Several terminals on one line are handled in\n"
    "turn (--id 0,3,7 or --id 0-31).";

// Follows the exit status text in the program's footer; each command's help gets kCommandFooter
// instead, so the examples appear only here.
const char* kFooter =
    "Environment: KELO_DEVICE names the serial device or server when neither --device\n"
    "nor --port is given; KELO_COM<n> names the device or server of --port n.\n"
    "\n"
    "Examples:\n"
    "  kelo --device /dev/ttyUSB0 test\n"
    "  kelo --device rfc2217://10.0.0.5:2001 records --out t{id}.hst\n"
    "  kelo --port 1 --baud 4800 --parity even --id 0-3 clock sync\n"
    "  kelo --device /dev/ttyUSB0 records --out /var/lib/kelo/t{id}.hst --append "
    "--clear\n"
    "  kelo --device /dev/ttyUSB0 call Config.Refresh then Config.IDLength\n"
    "\n"
    "Run 'kelo help COMMAND' (or 'kelo COMMAND --help') for the options of a command.";

// The line options live on the top app, so a command's help points back to the program's help for
// them.
const char* kCommandFooter = "Options of the line (--device, --id, ...): kelo help.";

// "2026-12-25T08:30:00" or "2026-12-25 08:30" (ISO 8601, the terminal's local
// time) in the terminal's form "2026/12/25 08:30:00"; other text as given.
std::string TerminalClockText(const std::string& text) {
    // Compiled once, on the first call. Groups 1-5 are year, month, day, hour and minute; group 6
    // is the optional ":ss" and group 7 its digits. regex_match needs the whole text to match, so
    // anything extra leaves the text unchanged.
    static const std::regex iso(R"((\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(:(\d{2}))?)");
    std::smatch m;
    if (!std::regex_match(text, m, iso)) return text;
    // Example: "2026-12-25 08:30" becomes "2026/12/25 08:30:00", with missing seconds written as
    // "00". The field values are not range checked here.
    return m[1].str() + "/" + m[2].str() + "/" + m[3].str() + " " + m[4].str() + ":" + m[5].str() +
           ":" + (m[7].matched ? m[7].str() : "00");
}

// How many letters must be added, dropped or changed to turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
    // Levenshtein distance kept in one row: after pass i, row[j] is the distance between the first
    // i letters of a and the first j letters of b. The starting row is j, the cost of building
    // that prefix from nothing.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous pass's row[j-1] before it is overwritten, which is the substitution
        // corner.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // Takes the smallest of a drop (above + 1), an add (left + 1), or a change or match
            // (diagonal + 0/1). Example: "recrods" against "records" gives 2, two letters changed.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    // With an empty string, the result is the other string's length.
    return row[b.size()];
}

// "kelo" or "kelo report": how the help names a command.
std::string CommandPath(const CLI::App& command) {
    // Walks up to the root and puts each parent's name in front, e.g. "kelo report daily".
    std::string path = command.get_name();
    for (const CLI::App* up = command.get_parent(); up; up = up->get_parent())
        path = up->get_name() + " " + path;
    return path;
}

// Says that `word` is not one of the commands of `parent`, and names the
// one it is closest to, or all of them when none is close.
std::string UnknownCommandText(const CLI::App& parent, const std::string& word) {
    std::string closest, all;
    size_t best = std::string::npos;
    // The filter accepts every subcommand, so the store commands from AddStoreCommands are counted
    // too.
    for (const CLI::App* sub : parent.get_subcommands([](const CLI::App*) { return true; })) {
        const std::string& name = sub->get_name();
        all += (all.empty() ? "" : ", ") + name;
        const size_t distance = EditDistance(word, name);
        // The strict < keeps the first of equally close names, in the order they were added.
        if (distance < best) best = distance, closest = name;
    }
    const std::string path = CommandPath(parent);
    std::string text = path + ": unknown command \"" + word + "\"";
    // A suggestion is made only when the distance is at most half the word's length, and at least
    // 1. Example: "recrods" (7 letters) allows 3 and scores 2, so it suggests "records". With no
    // subcommands, best stays npos and the list is empty.
    if (best <= std::max<size_t>(1, word.size() / 2))
        return text + "; did you mean \"" + closest + "\"? (kelo help lists the commands)";
    return text + "; the commands are " + all;
}

}  // namespace

// The subcommands whose parsing chooses the command. A table command's
// `set` replaces the table; the command alone reads it.
struct CommandLine::Subcommands {
    // read is the table command itself; set is its child, which replaces the table.
    struct Table {
        CLI::App* read = nullptr;
        CLI::App* set = nullptr;
    };
    CLI::App* test = nullptr;
    CLI::App* scan = nullptr;
    CLI::App* clock = nullptr;
    CLI::App* clockSet = nullptr;
    CLI::App* clockSync = nullptr;
    CLI::App* config = nullptr;
    CLI::App* configSet = nullptr;
    CLI::App* version = nullptr;
    CLI::App* count = nullptr;
    CLI::App* records = nullptr;
    CLI::App* raw = nullptr;
    Table alarms, departs, shifts;
    CLI::App* key = nullptr;
    CLI::App* reset = nullptr;
    CLI::App* call = nullptr;
    CLI::App* help = nullptr;

    // The command given; Store when none of these was (a store command was).
    Command Chosen(bool callList) const {
        // A subcommand before its parent: the parent is parsed with it.
        const std::pair<CLI::App*, Command> order[] = {
            {test, Command::Test},
            {scan, Command::Scan},
            {clockSet, Command::SetClock},
            {clockSync, Command::SyncClock},
            {clock, Command::ReadClock},
            {configSet, Command::SetConfig},
            {config, Command::ReadConfig},
            {version, Command::Version},
            {count, Command::Count},
            {records, Command::Records},
            {raw, Command::Raw},
            {alarms.set, Command::WriteAlarms},
            {alarms.read, Command::ReadAlarms},
            {departs.set, Command::WriteDeparts},
            {departs.read, Command::ReadDeparts},
            {shifts.set, Command::WriteShifts},
            {shifts.read, Command::ReadShifts},
            {key, Command::SetKey},
            {reset, Command::Reset},
            {call, callList ? Command::ListMembers : Command::Call},
        };
        // Each child comes before its parent in order, because parsing "clock set" also marks
        // "clock" as parsed. The first parsed entry wins.
        for (const auto& [app, command] : order)
            if (app->parsed()) return command;
        // help never reaches here, because Parse answers it before Finish.
        return Command::Store;
    }
};

// app_ owns every subcommand; commands_ only keeps pointers into it, which stay valid as long as
// app_ lives.
CommandLine::CommandLine(const std::string& version)
    : app_(std::make_unique<CLI::App>(kDescription, "kelo")),
      commands_(std::make_unique<Subcommands>()) {
    // Build must run before any parse, because it also binds the options to request_.
    Build(version);
}

CommandLine::~CommandLine() = default;

// Parsing writes values straight into request_ and the raw holders; Finish later converts the
// holders.
void CommandLine::Build(const std::string& version) {
    CLI::App& app = *app_;
    LinkOptions& link = request_.link;
    Subcommands& c = *commands_;

    app.footer(std::string(kExitStatusHelp) + "\n\n" + kFooter);
    app.set_version_flag("--version", version, "Show the program's version and exit");
    // Exactly one top-level command is required. fallthrough passes options a subcommand does not
    // know to its parents, so the line options may follow the command, as in "kelo test --device
    // X".
    app.require_subcommand(1);
    app.fallthrough();

    auto* device =
        app.add_option("--device", link.device,
                       "Serial device of the line, e.g. /dev/ttyUSB0, or a network serial "
                       "server: rfc2217://HOST:PORT (Telnet with the line settings), "
                       "tcp://HOST:PORT (bytes only)")
            ->option_text("PATH|URL");
    auto* port = app.add_option("--port", link.port,
                                "COM number instead of a device: n is /dev/ttyS<n-1>, or the "
                                "device or server named by the environment variable KELO_COM<n> "
                                "(default 1)")
                     ->option_text("N")
                     ->check(CLI::Range(1, 16));
    // Giving both --device and --port is a parse error.
    device->excludes(port);
    app.add_option("--baud", link.baud, "Line speed (default 9600)")
        ->option_text("B")
        ->check(CLI::IsMember({300, 600, 1200, 2400, 4800, 9600}));
    app.add_option("--parity", link.parity, "Line parity (default odd)")
        ->option_text("none|even|mark|odd")
        ->transform(CLI::IsMember({"none", "even", "mark", "odd"}, CLI::ignore_case));
    // Kept as text: delimiter splits on commas, and take_all keeps every --id given. Finish joins
    // the pieces and parses ranges with ParseIdList.
    app.add_option("--id", idTexts_,
                   "Terminal number(s), 0-31 (default 0): --id 3, --id 0,3,7, --id 0-31")
        ->option_text("N")
        ->delimiter(',')
        ->take_all();
    app.add_flag("--trace", link.trace,
                 "Show every byte each way on standard error, timestamped, in hex and as text");
    app.add_option("--wait", link.waitSeconds,
                   "How long to wait for another program using the line to let go "
                   "(default 30; 0: fail at once)")
        ->option_text("SECONDS")
        ->check(CLI::Range(0.0, 86400.0));
    app.add_option("--retries", link.retries,
                   "How often a failed download block is asked for again (default 3)")
        ->option_text("N")
        ->check(CLI::Range(0, 100));
    app.add_flag("--quiet", link.quiet,
                 "No progress on standard error: no progress line during downloads and "
                 "scans (there is none anyway when standard error is not a terminal, where "
                 "a scan writes one line per setting instead); collect: no success lines, "
                 "only the failures");

    c.test = app.add_subcommand("test",
                                "Test the connection (reads the configuration); "
                                "prints ok");
    c.scan = app.add_subcommand(
        "scan",
        "Find the terminal's speed and parity by trying each in turn; prints the "
        "options that reach it, to be given to kelo, e.g. --baud 4800 --parity even "
        "(progress on standard error)");
    c.scan->add_option("--fixed-baud", request_.fixedBaud, "Try only the parities at this speed")
        ->option_text("B")
        ->check(CLI::IsMember({300, 600, 1200, 2400, 4800, 9600}));

    c.clock = app.add_subcommand("clock", "Read the terminal's clock: yyyy/mm/dd hh:mm:ss");
    c.clockSet = c.clock->add_subcommand("set", "Set the terminal's clock");
    // Up to two words are allowed, because an unquoted "2026/12/25 08:30:00" arrives as two.
    // Finish joins them with one space.
    c.clockSet
        ->add_option("time", clockWords_,
                     "\"yyyy/mm/dd hh:mm:ss\", or ISO 8601: 2026-12-25T08:30:00 (local time; "
                     "the seconds may be left out)")
        ->required()
        ->expected(1, 2);
    c.clockSync =
        c.clock->add_subcommand("sync", "Set the terminal's clock to this computer's local time");
    // "clock" alone reads the clock; set and sync are at most one extra word.
    c.clock->require_subcommand(0, 1);

    c.config = app.add_subcommand(
        "config", "Read the configuration: one Name=Value line per property (Booleans -1/0)");
    c.config->add_flag("--json", request_.configJson, "Print it as a JSON object instead");
    c.configSet = c.config->add_subcommand(
        "set",
        "Change properties and write the configuration; prints the new line settings. "
        "The terminal restarts with them.");
    c.configSet
        ->add_option("assignment", request_.assignments,
                     "Name=Value, e.g. IDLength=8 Parity=even BaudRate=4800")
        ->required();
    c.config->require_subcommand(0, 1);

    c.version = app.add_subcommand("version",
                                   "Ask the terminal for its version text (the version of this "
                                   "program: kelo --version)");
    c.count = app.add_subcommand("count", "Print the number of records the terminal holds");

    RecordOptions& records = request_.records;
    c.records = app.add_subcommand(
        "records",
        "Download the clockings. The file is written only once the whole download has "
        "arrived (a temporary file renamed into place, or appended), and flushed to disk.");
    c.records
        ->add_option("--out", records.out,
                     "Write to this file instead of standard output (- is standard output); "
                     "{id} stands for the terminal number (two digits). Only a regular file "
                     "or a character device such as /dev/null is written; a symbolic link is "
                     "refused (give the real path). A replaced file keeps its owner, group "
                     "and mode; a read-only one is not replaced.")
        ->option_text("FILE");
    // The pointer is kept so that --new-only can require --append.
    auto* append = c.records->add_flag("--append", records.append,
                                       "Add to the end of the file instead of replacing it");
    c.records
        ->add_flag("--new-only", records.newOnly,
                   "With --append: leave out downloaded lines whose text the file already "
                   "holds (a line held once is left out once). It compares text only: with "
                   "dates without the year, a clocking of the same card, key, day and minute "
                   "a year later looks already saved. Not with --clear.")
        ->needs(append);
    c.records->add_flag("--clear", records.clear,
                        "Erase the terminal's records once the file is saved (needs --out); "
                        "with it, a file that holds records is replaced only with --force");
    c.records->add_flag("--force", records.force,
                        "With --clear: replace the file even though it holds records (which "
                        "may already be erased from the terminal)");
    // Kept as text. Finish maps csv and json; hst, or no --format at all, leaves
    // request_.records.format as it was.
    c.records
        ->add_option(
            "--format", format_,
            "hst: the manager's lines \"01 12345 1 12/25 08:30\", unchanged; csv: RFC "
            "4180 with the header terminal,card,key,date,time,timestamp,year_inferred; json: "
            "JSON Lines, one object per line with the same fields (yearInferred). timestamp "
            "is ISO 8601 (2026-12-25T08:30); a date without the year gets the year that "
            "puts it on the latest day not after the download (02/29: the last leap year) "
            "and year_inferred 1 (true); it is empty (null) when the terminal's fields are "
            "not a date and time")
        ->option_text("hst|csv|json")
        ->transform(CLI::IsMember({"hst", "csv", "json"}, CLI::ignore_case));

    c.raw = app.add_subcommand(
        "raw", "Download the unformatted data: one line per block, as the terminal sent it");
    c.raw
        ->add_option("--out", request_.rawOut,
                     "Write to this file ({id}: the terminal number; - standard output), as "
                     "records --out writes")
        ->option_text("FILE");

    // Only one table command is given, so their files share one field.
    auto table = [&](const char* name, const char* read, const char* form) {
        // Every table's set binds the same request_.tableFile, as the comment above explains.
        Subcommands::Table t;
        t.read = app.add_subcommand(name, read);
        t.set = t.read->add_subcommand("set", std::string("Replace the table with the lines of "
                                                          "FILE (- for standard input): ") +
                                                  form);
        // Zero or one subcommand: the table command alone reads the table, and "set" replaces it.
        t.read->require_subcommand(0, 1);
        t.set->add_option("FILE", request_.tableFile, "table file")->required();
        return t;
    };
    c.alarms = table("alarms",
                     "Read the alarm table: \"hh:mm delay\" lines (delay in "
                     "seconds)",
                     "\"hh:mm delay\", delay 1-3599 seconds, at most 28");
    c.departs = table("departs",
                      "Read the company and department codes: \"0012 Company\", "
                      "\"0345 Depart\" lines",
                      "\"0012 Company\" (one at most) and \"0345 Depart\" "
                      "(at most 16) lines");
    c.departs.set->add_flag("--allow-empty", request_.allowEmpty,
                            "Write the table even without a Company line (the company code "
                            "becomes 0000) or with no line at all (every department code is "
                            "erased)");
    c.shifts = table(
        "shifts", "Read the shift table: \"hh:mm lockkey autolock delay\" lines",
        "\"hh:mm lockkey autolock delay\", lock key 0-9, autolock 0/1, delay 0-99, at most 20");

    c.key = app.add_subcommand("key", "Set a function key of the terminal (key test)");
    c.key->add_option("N", request_.keyNumber, "key number 0-7")
        ->required()
        ->check(CLI::Range(0, 7));
    c.reset = app.add_subcommand("reset", "Reset (restart) the terminal");

    c.call = app.add_subcommand(
        "call",
        "Call any member of the control or its objects by name; prints the result.\n"
        "  STATEMENT is Object.Member, e.g. Config.Refresh, Alarm.Item(2).Delay,\n"
        "  KeloControl.Scan 4800; further words are its arguments (numbers when they\n"
        "  read as numbers, \"quoted\" for texts). Statements are run in one session,\n"
        "  separated by the word then. Booleans are -1 and 0.");
    c.call->add_flag("--list", callList_,
                     "List the members (dispatch id, kind, signature) of the class named, or of "
                     "every class");
    c.call->add_option("statement", request_.callTokens, "STATEMENT [ARG...] [then STATEMENT ...]");

    // The commands added here match no entry in Chosen's order, so parsing one of them yields
    // Command::Store.
    store_ = AddStoreCommands(app);

    c.help = app.add_subcommand("help",
                                "Show the help of the program, or of a command: kelo help records, "
                                "kelo help report daily");
    // Zero to two words: "kelo help", "kelo help records", "kelo help report daily". ShowHelp
    // walks them.
    c.help->add_option("command", helpWords_, "COMMAND [SUBCOMMAND]")->expected(0, 2);

    // Each command's help ends with the exit statuses; the examples stay on the
    // program's own help.
    for (CLI::App* sub : app.get_subcommands({})) {
        // An empty filter lists every subcommand. Only two levels get this footer; any deeper
        // level keeps its own.
        const std::string footer = std::string(kExitStatusHelp) + "\n" + kCommandFooter;
        sub->footer(footer);
        for (CLI::App* inner : sub->get_subcommands({})) inner->footer(footer);
    }
}

// Returns an exit status when the program should stop now, or nullopt when request_ is ready to
// run.
std::optional<int> CommandLine::Parse(int argc, const char* const* argv, std::ostream& out,
                                      std::ostream& err) {
    try {
        app_->parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // exit prints the help or version text and returns CLI11's code for it.
        return app_->exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return app_->exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app_->exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        // Any other parse error is first checked for a command mistake, with its own message.
        // Either way the status is kUsage.
        if (auto text = CommandMistake(argc, argv)) {
            err << *text << '\n';
            return kUsage;
        }
        app_->exit(e, out, err);
        return kUsage;
    }
    // Help is answered without building the request, so --id and the other texts go unchecked.
    if (commands_->help->parsed()) return ShowHelp(out, err);
    return Finish(err);
}

std::optional<int> CommandLine::ShowHelp(std::ostream& out, std::ostream& err) const {
    const CLI::App* command = app_.get();
    // Each word goes one level down. get_subcommand throws OptionNotFound for an unknown name,
    // which is caught so that sub stays null.
    for (const std::string& word : helpWords_) {
        const CLI::App* sub = nullptr;
        try {
            sub = command->get_subcommand(word);
        } catch (const CLI::OptionNotFound&) {
        }
        if (!sub) {
            err << UnknownCommandText(*command, word) << '\n';
            return kUsage;
        }
        command = sub;
    }
    // Builds the name of the command, e.g. "kelo report daily", for the help heading.
    const std::string path = command->get_parent() ? CommandPath(*command->get_parent()) : "";
    out << command->get_formatter()->make_help(
        command, path.empty() ? command->get_name() : path + " " + command->get_name(),
        CLI::AppFormatMode::Normal);
    return kOk;
}

// Walks the words as the parser does, skipping the options and their values:
// a word where only a command can stand that names none, or a command that
// needs one of its own and got none.
std::optional<std::string> CommandLine::CommandMistake(int argc, const char* const* argv) const {
    // Starts at the root and moves down into each command word, as the parser does.
    const CLI::App* at = app_.get();
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // After "--" every word is positional, so nothing is checked past it.
        if (word == "--") return std::nullopt;
        if (word.size() > 1 && word[0] == '-') {
            // "--opt=value" carries its own value, so the next word is not skipped. A lone "-" is
            // treated as a word, such as standard input for a table file.
            if (word.find('=') != std::string::npos) continue;
            // The option is looked up on the command and then its parents, as fallthrough does. An
            // option with a value skips the next word. An unknown option skips only itself.
            for (const CLI::App* a = at; a; a = a->get_parent())
                if (const CLI::Option* option = a->get_option_no_throw(word)) {
                    if (option->get_expected_min() > 0) ++i;  // its value
                    break;
                }
            continue;
        }
        const CLI::App* sub = nullptr;
        try {
            sub = at->get_subcommand(word);
        } catch (const CLI::OptionNotFound&) {
        }
        if (sub) {
            at = sub;
            continue;
        }
        // The command's own arguments begin here.
        const bool takesArguments =
            !at->get_options([](const CLI::Option* o) { return o->get_positional(); }).empty();
        if (takesArguments || at->get_subcommands([](const CLI::App*) { return true; }).empty())
            return std::nullopt;
        return UnknownCommandText(*at, word);
    }
    // Reached only when the words ran out. Example: "kelo --device X" alone gives "kelo: a command
    // is needed (kelo help lists them)".
    if (at->get_require_subcommand_min() > 0)
        return CommandPath(*at) + ": a command is needed (kelo help" +
               (at->get_parent() ? " " + at->get_name() : std::string()) + " lists them)";
    return std::nullopt;
}

// What CLI11 leaves as text or as parts becomes the request's values, and
// the checks that span options are made.
std::optional<int> CommandLine::Finish(std::ostream& err) {
    LinkOptions& link = request_.link;
    // Example: "--id 0,3 --id 7-9" arrives as "0", "3", "7-9", is joined to "0,3,7-9" and parsed
    // once, so errors name the whole list.
    if (!idTexts_.empty()) {
        std::string joined;
        for (const std::string& t : idTexts_) joined += (joined.empty() ? "" : ",") + t;
        std::string why;
        auto ids = ParseIdList(joined, &why);
        if (!ids) {
            err << "kelo: --id: " << why << '\n';
            return kUsage;
        }
        link.ids = *ids;
    }
    // KELO_DEVICE is used only when neither --device nor --port was given and the variable is not
    // empty.
    if (!app_->count("--device") && !app_->count("--port"))
        if (const char* env = std::getenv("KELO_DEVICE"); env && *env) link.device = env;
    // format_ is already lower case after its transform, so an exact compare is enough.
    if (format_ == "csv") request_.records.format = RecordFormat::Csv;
    if (format_ == "json") request_.records.format = RecordFormat::Json;
    if (!clockWords_.empty()) {
        request_.clockText = clockWords_[0];
        if (clockWords_.size() == 2) request_.clockText += " " + clockWords_[1];
        // Text that does not match the ISO form, e.g. "2026/12/25 08:30:00", is passed on as
        // given.
        request_.clockText = TerminalClockText(request_.clockText);
    }

    // Chosen runs after the conversions; callList_ turns "call" into ListMembers.
    request_.command = commands_->Chosen(callList_);
    // --list takes zero or one class name; zero lists every class.
    if (request_.command == Command::ListMembers && request_.callTokens.size() > 1) {
        err << "kelo: call --list takes at most one class name\n";
        return kUsage;
    }
    // Without --list, "call" needs at least one statement word.
    if (request_.command == Command::Call && request_.callTokens.empty()) {
        err << "kelo: call: a statement is needed (kelo call --help)\n";
        return kUsage;
    }
    // nullopt means request_ is complete and the caller goes on to run it.
    return std::nullopt;
}

}  // namespace kelo::cli
