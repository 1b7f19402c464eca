/*
 * Registers the store's readers on the command line: `export`, `report` with exactly one
 * subcommand (hours, added by AddHoursReport), and `status`. Each command's options are parsed
 * into an object held by shared_ptr, so the callback that runs after parsing reads the values
 * CLI11 wrote into it. The callback gives Choose the command's action wrapped by OnTheStore, and
 * the action takes the Invocation's streams. Export either follows a cursor file or filters the
 * clockings and streams them one at a time through ExportRows into a StreamedOutput. Status prints
 * the terminals' table, and after it the push destinations' table when a configuration names any.
 */
#include "readers/ReaderCommands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>

#include "collector/PushReports.h"
#include "collector/StoredPeople.h"
#include "readers/ExportCursor.h"
#include "readers/HoursCommand.h"
#include "readers/StoreChoice.h"
#include "readers/StoreReports.h"
#include "shared/ExitStatus.h"
#include "shared/StoreAction.h"
#include "shared/StreamedOutput.h"
#include "shared/UsageError.h"

namespace kelo::cli {

namespace {

// What the export was given.
struct ExportOptions {
    StoreChoice store;
    store::ClockingFilter filter;
    std::string out;
    // Compared as "json" in Export; any other value means CSV.
    std::string format = "csv";
    // When this is non-empty, Export takes the cursor path and ignores the ordinary filter.
    std::string sinceCursor;
};

// The filter's days, checked before the store is opened.
store::ClockingFilter CheckedDays(const store::ClockingFilter& given) {
    // Works on a copy: CheckedDay rewrites "2024/03/05" as "2024-03-05". Both days are then
    // zero-padded yyyy-mm-dd, so comparing the texts orders them by date. For example, --from
    // 2024-03-05 with --to 2024-03-01 is refused here.
    store::ClockingFilter filter = given;
    filter.from = CheckedDay(filter.from, "--from");
    filter.to = CheckedDay(filter.to, "--to");
    if (!filter.from.empty() && !filter.to.empty() && filter.from > filter.to)
        throw UsageError("--from " + filter.from + " is after --to " + filter.to);
    return filter;
}

void CheckTerminalKnown(const std::string& terminal, store::StoreBackend& store) {
    // No --terminal means no filter, so the store's names are not fetched.
    if (terminal.empty()) return;
    // The match is exact: a name that differs only in case is refused as unknown.
    const auto names = store.TerminalNames();
    if (std::find(names.begin(), names.end(), terminal) == names.end())
        throw UsageError("--terminal: the store knows no terminal \"" + terminal +
                         "\" (kelo status lists those it knows)");
}

// Each clocking once across runs, from where the cursor file says.
int ExportPastCursor(const ExportOptions& o, const Invocation& in) {
    const store::ClockingFilter& f = o.filter;
    // A cursor export is positioned by its file alone. Filters are refused before the store is
    // opened, so a usage error never opens the store.
    if (!f.from.empty() || !f.to.empty() || !f.terminal.empty() || !f.card.empty())
        throw UsageError("--since-cursor takes no --from, --to, --terminal or --card");
    auto store = o.store.OpenForReading(in.err);
    ExportSinceCursor(*store, o.sinceCursor, o.out,
                      o.format == "json" ? ExportFormat::Json : ExportFormat::Csv,
                      collector::StoredCardHolders(*store));
    return kOk;
}

// Row by row: a year's export is never held whole.
int Export(const ExportOptions& o, const Invocation& in) {
    // The cursor path does no day or terminal check of its own, because it refuses those options
    // outright.
    if (!o.sinceCursor.empty()) return ExportPastCursor(o, in);
    // Days are checked before opening, so a bad date is a usage error even when the store cannot
    // be reached.
    const store::ClockingFilter filter = CheckedDays(o.filter);
    auto store = o.store.OpenForReading(in.err);
    // Comes after opening because the known names come from the store. An unknown name would
    // otherwise export nothing, silently.
    CheckTerminalKnown(filter.terminal, *store);
    // Card holders are read once; each row looks up its own holder among them.
    const attendance::CardHolders holders = collector::StoredCardHolders(*store);
    ExportRows rows(o.format == "json" ? ExportFormat::Json : ExportFormat::Csv);
    StreamedOutput output(o.out, in.out);
    // Added unconditionally: for JSON the header is "", so nothing is written.
    output.Add(rows.Header());
    store->EachClocking(filter, [&](const store::StoredClocking& c) {
        rows.Append(c, collector::HolderOf(holders, c), output.Buffer());
        // Marks the end of each row, so the output goes out in pieces rather than as one string
        // built for the whole period.
        output.RowDone();
    });
    // Only after the last clocking; an exception from the store skips it.
    output.Finish();
    return kOk;
}

void AddExport(CommandLine& commandLine) {
    // Shared with the callback, so the options outlive AddExport until the parse fills them and
    // the action runs.
    auto o = std::make_shared<ExportOptions>();
    CLI::App* exporting = commandLine.App().add_subcommand(
        "export",
        "Print clockings from the store: CSV with a header, or JSON (one per line), each "
        "with the employee number and name of its card's holder on its day (none and "
        "unknown for a card nobody held). A CSV cell that begins with =, +, -, @, a tab or "
        "a carriage return gets a leading ' so that a spreadsheet shows it as text; JSON "
        "keeps every byte.");
    o->store.AddOptions(exporting);
    o->store.AddShowNodeOption(exporting);
    exporting->add_option("--from", o->filter.from, "First day, yyyy-mm-dd")->option_text("DATE");
    exporting->add_option("--to", o->filter.to, "Last day, yyyy-mm-dd")->option_text("DATE");
    exporting->add_option("--terminal", o->filter.terminal, "Only this terminal (its name)")
        ->option_text("NAME");
    exporting->add_option("--card", o->filter.card, "Only this card")->option_text("ID");
    AddOutOption(exporting, o->out);
    exporting->add_option("--format", o->format, "csv or json (default csv)")
        ->transform(CLI::IsMember({"csv", "json"}, CLI::ignore_case));
    exporting
        ->add_option("--since-cursor", o->sinceCursor,
                     "Only the clockings stored since the last export with this cursor file "
                     "(made when missing), in the order they were stored; the file moves on "
                     "once --out (a new file) is on disk")
        ->option_text("FILE");
    // Captures commandLine by reference, so it must outlive parsing; `exporting` is owned by the
    // app.
    exporting->callback([&commandLine, exporting, o] {
        commandLine.Choose(*exporting,
                           OnTheStore([o](const Invocation& in) { return Export(*o, in); }));
    });
}

// The terminals; and the destinations of the configuration, when it names any.
std::string Status(const StoreChoice& choice, const Invocation& in) {
    auto store = choice.OpenForReading(in.err);
    std::string text = StatusTable(store->Status());
    // Without --config the configuration is never read, and no push table is printed.
    if (choice.config.empty()) return text;
    const auto push = collector::PushStatuses(*store, choice.Config().collect.push);
    // A configuration with no [[push]] destinations prints only the terminals' table.
    return push.empty() ? text : text + "\n" + PushStatusTable(push);
}

void AddStatus(CommandLine& commandLine) {
    auto choice = std::make_shared<StoreChoice>();
    CLI::App* status = commandLine.App().add_subcommand(
        "status",
        "Per terminal: last successful download, clockings stored, last failure, last drift; "
        "with --config, per destination of its [[push]] tables: clockings pending and the "
        "oldest of them, parked, last success, last error");
    choice->AddOptions(status);
    choice->AddShowNodeOption(status);
    status->callback([&commandLine, status, choice] {
        commandLine.Choose(*status, OnTheStore([choice](const Invocation& in) {
            // An empty target sends the output to standard output.
            StreamedOutput output("", in.out);
            output.Add(Status(*choice, in));
            output.Finish();
            return kOk;
        }));
    });
}

}  // namespace

void AddReaderCommands(CommandLine& commandLine) {
    AddExport(commandLine);
    CLI::App* report = commandLine.App().add_subcommand("report", "Reports from the store");
    AddHoursReport(commandLine, *report);
    // Set after hours is added: `kelo report` alone is then refused instead of doing nothing.
    report->require_subcommand(1);
    AddStatus(commandLine);
}

}  // namespace kelo::cli
