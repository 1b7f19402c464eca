/*
 * Builds the program's CLI11 command line and runs the command it chooses. The constructor adds
 * the global options. The command groups then add subcommands through App(), and their callbacks
 * call Choose or Refuse. Parse adds the help command and the footers, and lets CLI11 parse. When
 * CLI11 refuses a line, Parse gives its own message about a wrong or missing command word when it
 * can find one. Finish then turns the --id texts into ids and applies KELO_DEVICE. Run is only
 * meaningful after Parse has returned no status: it calls the chosen action and maps each
 * exception to an exit status.
 */
#include "shared/CommandLine.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "collector/CollectConfig.h"
#include "common/KeloError.h"
#include "link/LineSettings.h"
#include "shared/ExitStatus.h"
#include "shared/Formats.h"
#include "shared/LineNames.h"
#include "shared/OutputFile.h"
#include "shared/UsageError.h"

namespace kelo::cli {

namespace {

const char* kDescription =
    "kelo talks to KALVON attendance terminals (time recorders) on a serial line:\n"
    "it tests the connection, finds the line settings, reads and sets the clock and\n"
    "the configuration, downloads the clockings into files, and reads and replaces\n"
    "the alarm, code and shift tables. Several terminals on one line are handled in\n"
    "turn (--id 0,3,7 or --id 0-31).";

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

// The footer of every subcommand's help, after the exit statuses.
const char* kCommandFooter = "Options of the line (--device, --id, ...): kelo help.";

// How many letters must be added, dropped or changed to turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
    // Levenshtein distance kept in one row: row[j] is the distance from the first i letters of `a`
    // to the first j of `b`. For example, "tset" against "test" gives 2, and "recrds" against
    // "records" gives 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // Drop a letter (from above), add one (from the left), or keep or change one (from the
            // diagonal, costing 1 only when the letters differ).
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "kelo" or "kelo report": how the help names a command.
std::string CommandPath(const CLI::App& command) {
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
    // The predicate accepts every subcommand, so `help` is among those compared and listed.
    for (const CLI::App* sub : parent.get_subcommands([](const CLI::App*) { return true; })) {
        const std::string& name = sub->get_name();
        all += (all.empty() ? "" : ", ") + name;
        const size_t distance = EditDistance(word, name);
        // Because the test is strict, the earliest-added of equally close names wins.
        if (distance < best) best = distance, closest = name;
    }
    const std::string path = CommandPath(parent);
    std::string text = path + ": unknown command \"" + word + "\"";
    // A name is only suggested when it is within half the word's length, and at least 1. For
    // "recrds" (6 letters) the limit is 3, so "records" at distance 1 is suggested. For "xyz" the
    // limit is 1.
    if (best <= std::max<size_t>(1, word.size() / 2))
        return text + "; did you mean \"" + closest + "\"? (kelo help lists the commands)";
    return text + "; the commands are " + all;
}

}  // namespace

// The program is named "kelo", and Choose's substr depends on that name.
CommandLine::CommandLine(const std::string& version)
    : app_(std::make_unique<CLI::App>(kDescription, "kelo")) {
    AddGlobalOptions(version);
}

CommandLine::~CommandLine() = default;

void CommandLine::Choose(const CLI::App& command, Action action) {
    // The subcommand's path without the leading "kelo ": "kelo report hours" becomes "report
    // hours".
    chosen_ = CommandPath(command).substr(app_->get_name().size() + 1);
    action_ = std::move(action);
}

// Only recorded here. Finish reports it after parsing, so a refusal still ends with status 2
// before anything runs.
void CommandLine::Refuse(std::string why) {
    refused_ = std::move(why);
}

void CommandLine::AddGlobalOptions(const std::string& version) {
    CLI::App& app = *app_;
    LinkOptions& link = link_;
    // The program's own help ends with the exit statuses, a blank line, the environment note and
    // the examples.
    app.footer(std::string(kExitStatusHelp) + "\n\n" + kFooter);
    app.set_version_flag("--version", version, "Show the program's version and exit");
    // Exactly one command must follow the global options.
    app.require_subcommand(1);
    // Lets a global option given after the command word still reach this app, as in "kelo test
    // --device /dev/ttyUSB0".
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
        ->check(CLI::IsMember(std::vector<int>(kTerminalSpeeds.begin(), kTerminalSpeeds.end())));
    app.add_option("--parity", link.parity, "Line parity (default odd)")
        ->option_text(ParityNamesText("|"))
        ->transform(CLI::IsMember(ParityNames(), CLI::ignore_case));
    // Kept as text here and parsed in Finish. The delimiter splits "0,3,7", and take_all collects
    // the values of every --id given.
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
}

// After the groups: `help` comes last in the list of commands, and each
// command's help ends with the exit statuses (the examples stay on the
// program's own help).
void CommandLine::AddFooters() {
    // AddFooters runs at each Parse. Once help_ is set, the help command is not added a second
    // time.
    if (help_) return;
    help_ = app_->add_subcommand("help",
                                 "Show the help of the program, or of a command: kelo help "
                                 "records, kelo help report hours");
    // Zero, one or two command words.
    help_->add_option("command", helpWords_, "COMMAND [SUBCOMMAND]")->expected(0, 2);
    // The empty filter returns every subcommand, help included because it was just added. Footers
    // go two levels deep: the commands and their own subcommands.
    for (CLI::App* sub : app_->get_subcommands({})) {
        const std::string footer = std::string(kExitStatusHelp) + "\n" + kCommandFooter;
        sub->footer(footer);
        for (CLI::App* inner : sub->get_subcommands({})) inner->footer(footer);
    }
}

std::optional<int> CommandLine::Parse(int argc, const char* const* argv, std::ostream& out,
                                      std::ostream& err) {
    // This runs before parsing, so help is added after the groups' commands and is listed last.
    AddFooters();
    try {
        app_->parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app_->exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return app_->exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app_->exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        // An unknown or missing command word gets this message in place of CLI11's. Either way the
        // status is kUsage, whatever CLI11's exit returns.
        if (auto text = CommandMistake(argc, argv)) {
            err << *text << '\n';
            return kUsage;
        }
        app_->exit(e, out, err);
        return kUsage;
    }
    // Help is shown without choosing an action, so Run is not reached.
    if (help_->parsed()) return ShowHelp(out, err);
    return Finish(err);
}

std::optional<int> CommandLine::ShowHelp(std::ostream& out, std::ostream& err) const {
    const CLI::App* command = app_.get();
    // Each word goes one level down. A word the current command lacks, whether it throws or gives
    // null, ends with a suggestion and status 2.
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
    // The full path is passed as the name, so the usage reads "kelo report hours" and not just
    // "hours".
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
    const CLI::App* at = app_.get();
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Every word after "--" is an argument, so the command words cannot be judged from here.
        if (word == "--") return std::nullopt;
        if (word.size() > 1 && word[0] == '-') {
            // A form such as "--baud=4800" carries its value in the same word.
            if (word.find('=') != std::string::npos) continue;
            // The option is searched for in the current command and then upward, because
            // fallthrough lets a command's line carry its parents' options.
            for (const CLI::App* a = at; a; a = a->get_parent())
                if (const CLI::Option* option = a->get_option_no_throw(word)) {
                    // An option that takes a value uses up the next word. In "kelo --device
                    // /dev/ttyUSB0 tset" the path is skipped, and "tset" is then judged as a
                    // command word.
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
        // A command that takes positionals reads the word as its argument, and a command without
        // subcommands leaves the verdict to CLI11.
        if (takesArguments || at->get_subcommands([](const CLI::App*) { return true; }).empty())
            return std::nullopt;
        return UnknownCommandText(*at, word);
    }
    // The words ran out on a command that needs one: "kelo report" gives "kelo report: a command
    // is needed (kelo help report lists them)".
    if (at->get_require_subcommand_min() > 0)
        return CommandPath(*at) + ": a command is needed (kelo help" +
               (at->get_parent() ? " " + at->get_name() : std::string()) + " lists them)";
    return std::nullopt;
}

// What CLI11 leaves as text becomes the options' values, and the checks
// that span options are made.
std::optional<int> CommandLine::Finish(std::ostream& err) {
    // A refusal takes precedence over every other check, including a bad --id.
    if (!refused_.empty()) {
        err << "kelo: " << refused_ << '\n';
        return kUsage;
    }
    if (!idTexts_.empty()) {
        std::string joined;
        // ParseIdList reads one list, so the values are joined again: "--id 0-3 --id 7" becomes
        // "0-3,7".
        for (const std::string& t : idTexts_) joined += (joined.empty() ? "" : ",") + t;
        std::string why;
        auto ids = ParseIdList(joined, &why);
        if (!ids) {
            err << "kelo: --id: " << why << '\n';
            return kUsage;
        }
        link_.ids = *ids;
    }
    if (!app_->count("--device") && !app_->count("--port"))
        if (const char* env = std::getenv("KELO_DEVICE"); env && *env) link_.device = env;
    return std::nullopt;
}

int CommandLine::Run(std::ostream& out, std::ostream& err) {
    // No subcommand callback chose an action.
    if (!action_) return kUsage;
    // A progress line appears only when it is not suppressed and standard error is a terminal.
    link_.progress = !link_.quiet && isatty(STDERR_FILENO);
    try {
        // The Invocation holds references to this object's state and the streams, so they are
        // valid only for the length of the call.
        return action_(Invocation{link_, *app_, out, err});
    } catch (const UsageError& e) {
        err << "kelo: " << e.what() << '\n';
        return kUsage;
    } catch (const collector::ConfigError& e) {
        err << "kelo: " << e.what() << '\n';
        return kUsage;
    } catch (const FileError& e) {
        err << "kelo: " << e.what() << '\n';
        return kLocalFile;
    } catch (const KeloError& e) {
        // Only the serial component raises before a terminal is addressed.
        err << "kelo: " << e.Why() << '\n';
        return kPortFailed;
    } catch (const std::exception& e) {
        // Anything else still ends with a message and a status, never an abort.
        err << "kelo: " << e.what() << '\n';
        return kTerminalFailed;
    }
}

}  // namespace kelo::cli
