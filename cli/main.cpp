// kelo: the attendance terminal from the command line, for scripts, cron
// jobs and services as much as for people.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "Call.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "OutputFile.h"
#include "StopSignals.h"
#include "StoreCommands.h"
#include "common/Dispatch.h"
#include "common/KeloError.h"

#ifndef KELO_VERSION
#define KELO_VERSION "unknown"
#endif

namespace {

using namespace kelo::cli;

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
    "Run 'kelo COMMAND --help' for the options of a command.";

const char* kCommandFooter = "Options of the line (--device, --id, ...): kelo --help.";

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{kDescription, "kelo"};
    app.footer(std::string(kExitStatusHelp) + "\n\n" + kFooter);
    app.set_version_flag("--version", std::string("kelo ") + KELO_VERSION,
                         "Show the program's version and exit");
    app.require_subcommand(1);
    app.fallthrough();

    LinkOptions link;
    std::vector<std::string> idTexts;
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
    device->excludes(port);
    app.add_option("--baud", link.baud, "Line speed (default 9600)")
        ->option_text("B")
        ->check(CLI::IsMember({300, 600, 1200, 2400, 4800, 9600}));
    app.add_option("--parity", link.parity, "Line parity (default odd)")
        ->option_text("none|even|mark|odd")
        ->transform(CLI::IsMember({"none", "even", "mark", "odd"}, CLI::ignore_case));
    app.add_option("--id", idTexts,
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
                 "a scan writes one line per setting instead)");

    auto* test = app.add_subcommand("test",
                                    "Test the connection (reads the configuration); "
                                    "prints ok");
    int fixedBaud = 0;
    auto* scan = app.add_subcommand(
        "scan",
        "Find the terminal's speed and parity by trying each in turn; prints the "
        "settings found, e.g. 4800,E,7,1 (progress on standard error)");
    scan->add_option("--fixed-baud", fixedBaud, "Try only the parities at this speed")
        ->option_text("B")
        ->check(CLI::IsMember({300, 600, 1200, 2400, 4800, 9600}));

    auto* clock = app.add_subcommand("clock", "Read the terminal's clock: yyyy/mm/dd hh:mm:ss");
    std::vector<std::string> clockText;
    auto* clockSet = clock->add_subcommand("set", "Set the terminal's clock");
    clockSet->add_option("time", clockText, "\"yyyy/mm/dd hh:mm:ss\"")->required()->expected(1, 2);
    auto* clockSync =
        clock->add_subcommand("sync", "Set the terminal's clock to this computer's local time");
    clock->require_subcommand(0, 1);

    bool configJson = false;
    std::vector<std::string> assignments;
    auto* config = app.add_subcommand(
        "config", "Read the configuration: one Name=Value line per property (Booleans -1/0)");
    config->add_flag("--json", configJson, "Print it as a JSON object instead");
    auto* configSet = config->add_subcommand(
        "set",
        "Change properties and write the configuration; prints the new line settings. "
        "The terminal restarts with them.");
    configSet
        ->add_option("assignment", assignments,
                     "Name=Value, e.g. IDLength=8 Parity=even BaudRate=4800")
        ->required();
    config->require_subcommand(0, 1);

    auto* version = app.add_subcommand("version", "Print the terminal's version text");
    auto* count = app.add_subcommand("count", "Print the number of records the terminal holds");

    RecordOptions records;
    std::string format = "hst";
    auto* recordsCmd = app.add_subcommand(
        "records",
        "Download the clockings. The file is written only once the whole download has "
        "arrived (a temporary file renamed into place, or appended), and flushed to disk.");
    recordsCmd
        ->add_option("--out", records.out,
                     "Write to this file instead of standard output (- is standard output); "
                     "{id} stands for the terminal number (two digits). Only a regular file "
                     "or a character device such as /dev/null is written; a symbolic link is "
                     "refused (give the real path). A replaced file keeps its owner, group "
                     "and mode; a read-only one is not replaced.")
        ->option_text("FILE");
    auto* append = recordsCmd->add_flag("--append", records.append,
                                        "Add to the end of the file instead of replacing it");
    recordsCmd
        ->add_flag("--new-only", records.newOnly,
                   "With --append: leave out downloaded lines whose text the file already "
                   "holds (a line held once is left out once). It compares text only: with "
                   "dates without the year, a clocking of the same card, key, day and minute "
                   "a year later looks already saved. Not with --clear.")
        ->needs(append);
    recordsCmd->add_flag("--clear", records.clear,
                         "Erase the terminal's records once the file is saved (needs --out); "
                         "with it, a file that holds records is replaced only with --force");
    recordsCmd->add_flag("--force", records.force,
                         "With --clear: replace the file even though it holds records (which "
                         "may already be erased from the terminal)");
    recordsCmd
        ->add_option(
            "--format", format,
            "hst: the manager's lines \"01 12345 1 12/25 08:30\", unchanged; csv: RFC "
            "4180 with the header terminal,card,key,date,time,timestamp,year_inferred; json: "
            "JSON Lines, one object per line with the same fields (yearInferred). timestamp "
            "is ISO 8601 (2026-12-25T08:30); a date without the year gets the year that "
            "puts it on the latest day not after the download (02/29: the last leap year) "
            "and year_inferred 1 (true); it is empty (null) when the terminal's fields are "
            "not a date and time")
        ->option_text("hst|csv|json")
        ->transform(CLI::IsMember({"hst", "csv", "json"}, CLI::ignore_case));

    std::string rawOut;
    auto* raw = app.add_subcommand(
        "raw", "Download the unformatted data: one line per block, as the terminal sent it");
    raw->add_option("--out", rawOut,
                    "Write to this file ({id}: the terminal number; - standard output), as "
                    "records --out writes")
        ->option_text("FILE");

    struct TableCommand {
        CLI::App* cmd;
        CLI::App* set;
        std::string file;
    };
    auto table = [&](const char* name, const char* read, const char* form) {
        TableCommand t;
        t.cmd = app.add_subcommand(name, read);
        t.set = t.cmd->add_subcommand("set", std::string("Replace the table with the lines of "
                                                         "FILE (- for standard input): ") +
                                                 form);
        t.cmd->require_subcommand(0, 1);
        return t;
    };
    TableCommand alarms = table("alarms",
                                "Read the alarm table: \"hh:mm delay\" lines (delay in "
                                "seconds)",
                                "\"hh:mm delay\", delay 1-3599 seconds, at most 28");
    alarms.set->add_option("FILE", alarms.file, "table file")->required();
    TableCommand departs = table("departs",
                                 "Read the company and department codes: \"0012 Company\", "
                                 "\"0345 Depart\" lines",
                                 "\"0012 Company\" (one at most) and \"0345 Depart\" "
                                 "(at most 16) lines");
    departs.set->add_option("FILE", departs.file, "table file")->required();
    bool allowEmpty = false;
    departs.set->add_flag("--allow-empty", allowEmpty,
                          "Write the table even without a Company line (the company code "
                          "becomes 0000) or with no line at all (every department code is "
                          "erased)");
    TableCommand shifts = table(
        "shifts", "Read the shift table: \"hh:mm lockkey autolock delay\" lines",
        "\"hh:mm lockkey autolock delay\", lock key 0-9, autolock 0/1, delay 0-99, at most 20");
    shifts.set->add_option("FILE", shifts.file, "table file")->required();

    int keyNumber = 0;
    auto* key = app.add_subcommand("key", "Set a function key of the terminal (key test)");
    key->add_option("N", keyNumber, "key number 0-7")->required()->check(CLI::Range(0, 7));
    auto* reset = app.add_subcommand("reset", "Reset (restart) the terminal");

    std::vector<std::string> callTokens;
    bool callList = false;
    auto* call = app.add_subcommand(
        "call",
        "Call any member of the control or its objects by name; prints the result.\n"
        "  STATEMENT is Object.Member, e.g. Config.Refresh, Alarm.Item(2).Delay,\n"
        "  KeloControl.Scan 4800; further words are its arguments (numbers when they\n"
        "  read as numbers, \"quoted\" for texts). Statements are run in one session,\n"
        "  separated by the word then. Booleans are -1 and 0.");
    call->add_flag("--list", callList,
                   "List the members (dispatch id, kind, signature) of the class named, or of "
                   "every class");
    call->add_option("statement", callTokens, "STATEMENT [ARG...] [then STATEMENT ...]");

    auto storeCommands = AddStoreCommands(app);

    // Each command's help ends with the exit statuses; the examples stay on the
    // program's own help.
    for (CLI::App* sub : app.get_subcommands({})) {
        const std::string footer = std::string(kExitStatusHelp) + "\n" + kCommandFooter;
        sub->footer(footer);
        for (CLI::App* inner : sub->get_subcommands({})) inner->footer(footer);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kUsage;
    }

    if (!idTexts.empty()) {
        std::string joined;
        for (const std::string& t : idTexts) joined += (joined.empty() ? "" : ",") + t;
        std::string why;
        auto ids = ParseIdList(joined, &why);
        if (!ids) {
            std::cerr << "kelo: --id: " << why << '\n';
            return kUsage;
        }
        link.ids = *ids;
    }
    if (!app.count("--device") && !app.count("--port"))
        if (const char* env = std::getenv("KELO_DEVICE"); env && *env) link.device = env;
    link.progress = !link.quiet && isatty(STDERR_FILENO);
    if (format == "csv") records.format = RecordFormat::Csv;
    if (format == "json") records.format = RecordFormat::Json;

    if (call->parsed() && callList) {
        if (callTokens.size() > 1) {
            std::cerr << "kelo: call --list takes at most one class name\n";
            return kUsage;
        }
        for (const kelo::dispatch::ClassInfo* cls : kelo::dispatch::AllClasses()) {
            if (!callTokens.empty() && !kelo::dispatch::FindClass(callTokens[0])) {
                std::cerr << "kelo: no class \"" << callTokens[0] << "\"\n";
                return kUsage;
            }
            if (!callTokens.empty() && cls != kelo::dispatch::FindClass(callTokens[0])) continue;
            std::cout << cls->Name() << " - " << cls->Help() << '\n';
            for (const std::string& line : MemberListing(*cls)) std::cout << "  " << line << '\n';
        }
        return kOk;
    }
    if (call->parsed() && callTokens.empty()) {
        std::cerr << "kelo: call: a statement is needed (kelo call --help)\n";
        return kUsage;
    }

    try {
        if (auto status = storeCommands->Run(app, link, std::cout, std::cerr)) return *status;
        CatchStopSignals();
        Session session(link, std::cout, std::cerr);
        if (test->parsed()) return session.Test();
        if (scan->parsed()) return session.Scan(fixedBaud);
        if (clockSet->parsed()) {
            std::string text = clockText[0];
            if (clockText.size() == 2) text += " " + clockText[1];
            return session.SetClock(text);
        }
        if (clockSync->parsed()) return session.SyncClock();
        if (clock->parsed()) return session.ReadClock();
        if (configSet->parsed()) return session.SetConfig(assignments);
        if (config->parsed()) return session.ReadConfig(configJson);
        if (version->parsed()) return session.Version();
        if (count->parsed()) return session.Count();
        if (recordsCmd->parsed()) return session.Records(records);
        if (raw->parsed()) return session.Raw(rawOut);
        if (alarms.set->parsed()) return session.WriteAlarms(alarms.file);
        if (alarms.cmd->parsed()) return session.ReadAlarms();
        if (departs.set->parsed()) return session.WriteDeparts(departs.file, allowEmpty);
        if (departs.cmd->parsed()) return session.ReadDeparts();
        if (shifts.set->parsed()) return session.WriteShifts(shifts.file);
        if (shifts.cmd->parsed()) return session.ReadShifts();
        if (key->parsed()) return session.SetKey(keyNumber);
        if (reset->parsed()) return session.Reset();
        if (call->parsed()) return session.Call(callTokens);
    } catch (const UsageError& e) {
        std::cerr << "kelo: " << e.what() << '\n';
        return kUsage;
    } catch (const FileError& e) {
        std::cerr << "kelo: " << e.what() << '\n';
        return kLocalFile;
    } catch (const kelo::KeloError& e) {
        // Only the serial component raises before a terminal is addressed.
        std::cerr << "kelo: " << (e.Description().empty() ? e.what() : e.Description()) << '\n';
        return kPortFailed;
    }
    return kUsage;
}
