#include "readers/ReaderCommands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>

#include "collect/CollectConfigFile.h"
#include "readers/StoreReports.h"
#include "shared/ExitStatus.h"
#include "shared/OutputFile.h"
#include "shared/StoreAction.h"
#include "shared/UsageError.h"
#include "store/LocalTime.h"
#include "store/OpenStore.h"
#include "store/StorePath.h"
#include "store/YearInference.h"

namespace kelo::cli {

namespace {

// What the readers were given.
struct ReaderOptions {
    std::string store;
    std::string config;
    bool showNode = false;
    store::ClockingFilter filter;
    std::string out;
    std::string exportFormat = "csv";
    std::string dailyFormat = "table";
};

// "" and "-" are standard output, as for `kelo records --out`.
void Write(const std::string& outPath, const std::string& content, std::ostream& out) {
    if (outPath.empty() || outPath == "-") {
        out << content << std::flush;
        if (!out) throw FileError("standard output: write failed");
        return;
    }
    OutputFile(outPath, false).Commit(content);
}

// A day given as "yyyy-mm-dd" (or "yyyy/mm/dd"), as "yyyy-mm-dd".
std::string CheckedDay(const std::string& text, const char* option) {
    if (text.empty()) return text;
    std::string slashed = text;
    std::replace(slashed.begin(), slashed.end(), '-', '/');
    auto day = store::ResolveDate(slashed, {});
    if (slashed.size() != 10 || !day)
        throw UsageError(std::string(option) + ": \"" + text + "\" is not a date yyyy-mm-dd");
    return store::CivilText(store::CivilSeconds(day->date, 0, 0, 0)).substr(0, 10);
}

// Read-only: a reader never creates, migrates or changes a store.
std::unique_ptr<store::StoreBackend> OpenForReading(const ReaderOptions& o, std::ostream& err) {
    std::string where = o.store;
    if (where.empty() && !o.config.empty()) where = ReadCollectConfig(o.config).store;
    auto store = store::OpenStore(where, store::StoreAccess::ReadOnly);
    // What it reads, when --show-node asks.
    if (o.showNode) {
        const std::string node = store->Node();
        err << "kelo: read from "
            << (node.empty() ? "the file " + (where.empty() ? store::DefaultStorePath() : where)
                             : node)
            << '\n';
    }
    return store;
}

// The clockings the filter asks for, from a store that knows the terminal
// asked for.
std::vector<store::StoredClocking> Clockings(const ReaderOptions& o, std::ostream& err) {
    store::ClockingFilter filter = o.filter;
    filter.from = CheckedDay(filter.from, "--from");
    filter.to = CheckedDay(filter.to, "--to");
    if (!filter.from.empty() && !filter.to.empty() && filter.from > filter.to)
        throw UsageError("--from " + filter.from + " is after --to " + filter.to);
    auto store = OpenForReading(o, err);
    if (!filter.terminal.empty()) {
        const auto names = store->TerminalNames();
        if (std::find(names.begin(), names.end(), filter.terminal) == names.end())
            throw UsageError("--terminal: the store knows no terminal \"" + filter.terminal +
                             "\" (kelo status lists those it knows)");
    }
    return store->Clockings(filter);
}

// A reader finds the store as the collector does: --store, else the
// configuration file's `store`, else the default file.
void AddReaderStore(CLI::App* cmd, ReaderOptions& o) {
    cmd->add_option("--store", o.store,
                    "The store: an SQLite file (default " + store::DefaultStorePath() +
                        ") or a PostgreSQL database, postgresql://USER@HOST/DB (PG* "
                        "variables fill in what it leaves out)")
        ->option_text("PATH|URI");
    cmd->add_option("--config", o.config,
                    "The collector's configuration file (kelo collect --config): the store "
                    "is the one it names; --store wins over it")
        ->option_text("FILE");
    cmd->add_flag("--show-node", o.showNode,
                  "Say on standard error what was read: the file, or the database server "
                  "and whether it is the primary or a standby (and how far it has replayed)");
}

void AddFilter(CLI::App* cmd, ReaderOptions& o) {
    AddReaderStore(cmd, o);
    cmd->add_option("--from", o.filter.from, "First day, yyyy-mm-dd")->option_text("DATE");
    cmd->add_option("--to", o.filter.to, "Last day, yyyy-mm-dd")->option_text("DATE");
    cmd->add_option("--terminal", o.filter.terminal, "Only this terminal (its name)")
        ->option_text("NAME");
    cmd->add_option("--card", o.filter.card, "Only this card")->option_text("ID");
    cmd->add_option("--out", o.out,
                    "Write to this file instead of standard output (- is standard output)")
        ->option_text("FILE");
}

}  // namespace

void AddReaderCommands(CommandLine& commandLine) {
    CLI::App& app = commandLine.App();
    auto o = std::make_shared<ReaderOptions>();

    CLI::App* exporting = app.add_subcommand(
        "export",
        "Print clockings from the store: CSV with a header, or JSON (one per line). A CSV "
        "cell that begins with =, +, -, @, a tab or a carriage return gets a leading ' so "
        "that a spreadsheet shows it as text; JSON keeps every byte.");
    AddFilter(exporting, *o);
    exporting->add_option("--format", o->exportFormat, "csv or json (default csv)")
        ->transform(CLI::IsMember({"csv", "json"}, CLI::ignore_case));
    exporting->callback([&commandLine, exporting, o] {
        commandLine.Choose(*exporting, OnTheStore([o](const Invocation& in) {
            const auto format = o->exportFormat == "json" ? ExportFormat::Json : ExportFormat::Csv;
            Write(o->out, FormatExport(format, Clockings(*o, in.err)), in.out);
            return kOk;
        }));
    });

    CLI::App* report = app.add_subcommand("report", "Reports from the store");
    CLI::App* daily = report->add_subcommand(
        "daily", "Per card and day: first and last clocking, how many, and the span between");
    AddFilter(daily, *o);
    daily->add_option("--format", o->dailyFormat, "table or csv (default table)")
        ->transform(CLI::IsMember({"table", "csv"}, CLI::ignore_case));
    report->require_subcommand(1);
    daily->callback([&commandLine, daily, o] {
        commandLine.Choose(*daily, OnTheStore([o](const Invocation& in) {
            auto rows = DailyRows(Clockings(*o, in.err));
            Write(o->out, o->dailyFormat == "csv" ? DailyCsv(rows) : DailyTable(rows), in.out);
            return kOk;
        }));
    });

    CLI::App* status = app.add_subcommand(
        "status",
        "Per terminal: last successful download, clockings stored, last failure, last drift");
    AddReaderStore(status, *o);
    status->callback([&commandLine, status, o] {
        commandLine.Choose(*status, OnTheStore([o](const Invocation& in) {
            Write("", StatusTable(OpenForReading(*o, in.err)->Status()), in.out);
            return kOk;
        }));
    });
}

}  // namespace kelo::cli
