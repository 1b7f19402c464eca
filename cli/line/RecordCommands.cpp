// `kelo count`, `kelo records` and `kelo raw`: how many records the terminal
// holds, and its clockings downloaded into files, formatted or as sent.

#include <CLI/CLI.hpp>

#include "line/LineCommands.h"

namespace kelo::cli {

namespace {

// Only --new-only is checked here against another flag. The pairing rules with --clear and --out
// are enforced in Session::Records, which may still report them as usage errors.
void AddRecords(CommandLine& commandLine, const OpenTerminals& open) {
    CLI::App* records = commandLine.App().add_subcommand(
        "records",
        "Download the clockings. The file is written only once the whole download has "
        "arrived (a temporary file renamed into place, or appended), and flushed to disk.");
    // Kept in shared_ptrs because CLI11 writes into these objects while parsing, and the lambda
    // reads them later, when the action runs.
    auto o = std::make_shared<RecordOptions>();
    auto format = std::make_shared<std::string>("hst");
    records
        ->add_option("--out", o->out,
                     "Write to this file instead of standard output (- is standard output); "
                     "{id} stands for the terminal number (two digits). Only a regular file "
                     "or a character device such as /dev/null is written; a symbolic link is "
                     "refused (give the real path). A replaced file keeps its owner, group "
                     "and mode; a read-only one is not replaced.")
        ->option_text("FILE");
    // The flag's Option pointer is kept so that --new-only can name it in needs().
    auto* append = records->add_flag("--append", o->append,
                                     "Add to the end of the file instead of replacing it");
    records
        ->add_flag("--new-only", o->newOnly,
                   "With --append: leave out downloaded lines whose text the file already "
                   "holds (a line held once is left out once). It compares text only: with "
                   "dates without the year, a clocking of the same card, key, day and minute "
                   "a year later looks already saved. Not with --clear.")
        ->needs(append);
    records->add_flag("--clear", o->clear,
                      "Erase the terminal's records once the file is saved (needs --out); "
                      "with it, a file that holds records is replaced only with --force");
    records->add_flag("--force", o->force,
                      "With --clear: replace the file even though it holds records (which "
                      "may already be erased from the terminal)");
    records
        ->add_option("--format", *format,
                     "hst: the manager's lines \"01 12345 1 12/25 08:30\", unchanged; csv: RFC "
                     "4180 with the header timestamp,number,card,key,terminal_date,terminal_time,"
                     "year_inferred; json: JSON Lines, one object per line with the same keys "
                     "(the clocking schema of kelo export, less the keys only the store knows). "
                     "timestamp is ISO 8601 (2026-12-25T08:30:00); a date without the year gets "
                     "the year that puts it on the latest day not after the download (02/29: the "
                     "last leap year) and year_inferred 1 (true); it is empty (null) when the "
                     "terminal's fields are not a date and time")
        ->option_text("hst|csv|json")
        ->transform(CLI::IsMember({"hst", "csv", "json"}, CLI::ignore_case));
    ChooseOnTheTerminals(commandLine, *records, open, [o, format](TerminalCommands& t) {
        // A fresh copy on each run, so choosing the format never alters the parsed options. Only
        // csv and json change options.format; hst keeps whatever format RecordOptions starts with.
        RecordOptions options = *o;
        if (*format == "csv") options.format = RecordFormat::Csv;
        if (*format == "json") options.format = RecordFormat::Json;
        return t.Records(options);
    });
}

}  // namespace

void AddRecordCommands(CommandLine& commandLine, const OpenTerminals& open) {
    CLI::App& app = commandLine.App();
    // Count takes no options of its own; it works on the terminals the global options name.
    CLI::App* count = app.add_subcommand("count", "Print the number of records the terminal holds");
    ChooseOnTheTerminals(commandLine, *count, open, [](TerminalCommands& t) { return t.Count(); });

    AddRecords(commandLine, open);

    CLI::App* raw = app.add_subcommand(
        "raw", "Download the unformatted data: one line per block, as the terminal sent it");
    // Empty by default, which Session::Raw treats the same as "-": the data goes to standard
    // output.
    auto out = std::make_shared<std::string>();
    raw->add_option("--out", *out,
                    "Write to this file ({id}: the terminal number; - standard output), as "
                    "records --out writes")
        ->option_text("FILE");
    // Raw has no --append, so Session::Raw refuses several terminals unless the path contains
    // {id}.
    ChooseOnTheTerminals(commandLine, *raw, open,
                         [out](TerminalCommands& t) { return t.Raw(*out); });
}

}  // namespace kelo::cli
