/*
 * Registers "people import" and "people list", with one PeopleOptions that CLI11 fills while
 * parsing and the chosen action reads afterwards. Import reads and validates the CSV, compares it
 * with the store's list, and replaces the list only when something differs and --dry-run is off.
 * List reads the list and prints it as an aligned table, or as CSV in the import's own format.
 */
#include "people/PeopleCommands.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "people/PeopleChanges.h"
#include "people/PeopleFile.h"
#include "readers/StoreChoice.h"
#include "readers/StoreReports.h"
#include "shared/ExitStatus.h"
#include "shared/Formats.h"
#include "shared/OutputFile.h"
#include "shared/StoreAction.h"
#include "shared/StreamedOutput.h"
#include "shared/UsageError.h"

namespace kelo::cli {

namespace {

// Payroll's lists run to thousands of rows, not millions.
constexpr size_t kLargestPeopleFile = 64 * 1024 * 1024;

// What import and list were given.
struct PeopleOptions {
    // Import opens the store through writer, list through reader. Each subcommand registers only
    // the options of its own one.
    StoreChoice writer, reader;
    std::string file;
    bool dryRun = false;
    std::string format = "table";
    std::string out;
};

int Import(const PeopleOptions& o, std::ostream& out) {
    std::string text;
    try {
        text = ReadRegularFile(o.file, kLargestPeopleFile);
    } catch (const FileError& e) {
        // A FileError from reading becomes a UsageError, the same kind of error that
        // ParsePeopleCsv raises for a bad line.
        throw UsageError(e.what());
    }
    // Parsing and validation come before the store is opened, so a refused file never opens or
    // touches the store.
    const std::vector<store::PersonRow> rows = ParsePeopleCsv(text, o.file);
    // Opened as the import opens it, dry run or not: a store whose schema
    // has no list yet is brought up to date, which changes no row.
    auto store = o.writer.OpenForWriting();
    const PeopleChanges changes = ComparePeople(store->People(), rows);
    out << DescribeChanges(changes);
    if (o.dryRun) {
        out << "nothing changed (--dry-run)\n";
        return kOk;
    }
    // When the file matches the store row for row, nothing is written at all.
    if (changes.Any()) store->ReplacePeople(rows);
    return kOk;
}

int List(const PeopleOptions& o, std::ostream& out, std::ostream& err) {
    const std::vector<store::PersonRow> people = o.reader.OpenForReading(err)->People();
    StreamedOutput output(o.out, out);
    if (o.format == "csv") {
        // The same header and CRLF line ends make the output a file that import takes back
        // unchanged in meaning.
        output.Add(std::string(kPeopleHeader) + "\r\n");
        for (const store::PersonRow& p : people) {
            std::string& line = output.Buffer();
            for (const std::string* cell :
                 {&p.card, &p.employee, &p.name, &p.department, &p.validFrom, &p.validTo}) {
                AppendCsvCell(line, *cell);
                // The pointer comparison marks the sixth cell, which ends the row with CRLF
                // instead of a comma.
                line += cell == &p.validTo ? "\r\n" : ",";
            }
            output.RowDone();
        }
    } else {
        std::vector<std::vector<std::string>> cells{
            {"Card", "Employee", "Name", "Department", "Valid from", "Valid to"}};
        for (const store::PersonRow& p : people)
            cells.push_back({p.card, p.employee, p.name, p.department, p.validFrom, p.validTo});
        // The table is built whole before it is added, since AlignedTable needs every cell to size
        // the columns.
        output.Add(AlignedTable(cells));
    }
    output.Finish();
    return kOk;
}

}  // namespace

void AddPeopleCommands(CommandLine& commandLine) {
    // The options are shared through a shared_ptr because the callbacks and the actions they
    // choose run after this function has returned.
    auto o = std::make_shared<PeopleOptions>();
    CLI::App* people = commandLine.App().add_subcommand(
        "people", "Who holds which card: payroll's list in the store");
    CLI::App* importing = people->add_subcommand(
        "import", std::string("Replace the store's list with a CSV file (UTF-8, header ") +
                      kPeopleHeader +
                      "; valid_from and valid_to are yyyy-mm-dd, both included, or empty for no "
                      "limit). The file is the whole list: rows of the store it no longer has are "
                      "removed. A bad line is refused with its line number and nothing changes; so "
                      "are two periods of one card that share a day. Says what it changed.");
    importing->add_option("file", o->file, "The CSV file")->required()->option_text("FILE.csv");
    importing->add_flag("--dry-run", o->dryRun, "Say what would change, and change nothing");
    o->writer.AddOptions(importing);
    // The callback runs while parsing and only hands the action, wrapped by OnTheStore, to
    // commandLine through Choose. Import itself runs afterwards.
    importing->callback([&commandLine, importing, o] {
        commandLine.Choose(*importing,
                           OnTheStore([o](const Invocation& in) { return Import(*o, in.out); }));
    });

    CLI::App* list =
        people->add_subcommand("list", "Print the store's list of who holds which card");
    o->reader.AddOptions(list);
    list->add_option("--format", o->format,
                     "table or csv (default table; csv is the import's format)")
        ->transform(CLI::IsMember({"table", "csv"}, CLI::ignore_case));
    AddOutOption(list, o->out);
    list->callback([&commandLine, list, o] {
        commandLine.Choose(
            *list, OnTheStore([o](const Invocation& in) { return List(*o, in.out, in.err); }));
    });
    // Exactly one of import or list must follow; a bare "people" is refused by CLI11.
    people->require_subcommand(1);
}

}  // namespace kelo::cli
