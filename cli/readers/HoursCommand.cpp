/*
 * Adds "report hours", also reachable as "daily", with its options collected in a shared
 * HoursCommandOptions. When run, Report takes the key meanings and counting rules from the
 * configuration and checks the --from and --to days. It then opens the store for reading and hands
 * everything to WriteHoursReport. That writes through StreamedOutput to standard output or to
 * --out.
 */
#include "readers/HoursCommand.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "readers/HoursRun.h"
#include "readers/StoreChoice.h"
#include "shared/ExitStatus.h"
#include "shared/StoreAction.h"
#include "shared/StreamedOutput.h"
#include "shared/UsageError.h"

namespace kelo::cli {

namespace {

// What the report was given.
struct HoursCommandOptions {
    StoreChoice store;
    std::string from, to;
    PeopleFilter filter;
    std::string format = "table";
    std::string out;
};

// The keys' meanings of the configuration, and a word on standard error
// when there is no [keys].
attendance::KeyMeanings Keys(const AttendanceSettings& settings, std::ostream& err) {
    // The warning goes to err, so it never mixes into a report written to standard output.
    if (!settings.keysGiven)
        err << "kelo: no [keys] in the configuration: the clockings of a working day are "
               "taken in turn as in and out (mode = \"alternate\")\n";
    return ReportKeys(settings);
}

// The transform on --format has already mapped the word, in any case, onto table, csv or json;
// anything else here falls back to the table.
HoursFormat FormatOf(const std::string& word) {
    if (word == "csv") return HoursFormat::Csv;
    if (word == "json") return HoursFormat::Json;
    return HoursFormat::Table;
}

int Report(const HoursCommandOptions& o, std::ostream& out, std::ostream& err) {
    const AttendanceSettings& settings = o.store.Config().attendance;
    const attendance::KeyMeanings keys = Keys(settings, err);
    // Starts from the configuration's [hours] rules and overrides only the period.
    attendance::HoursOptions options = settings.hours;
    options.from = CheckedDay(o.from, "--from");
    options.to = CheckedDay(o.to, "--to");
    // Checked days are yyyy-mm-dd, so comparing them as strings orders them as dates. An empty
    // bound is not compared.
    if (!options.from.empty() && !options.to.empty() && options.from > options.to)
        throw UsageError("--from " + options.from + " is after --to " + options.to);

    // The store is opened only after the options pass their checks, so a bad range fails without
    // opening it.
    auto store = o.store.OpenForReading(err);
    StreamedOutput output(o.out, out);
    WriteHoursReport(*store, keys, options, FormatOf(o.format), o.filter, output);
    output.Finish();
    return kOk;
}

}  // namespace

void AddHoursReport(CommandLine& commandLine, CLI::App& report) {
    auto o = std::make_shared<HoursCommandOptions>();
    CLI::App* hours = report.add_subcommand(
        "hours",
        "Per person and working day: first in, last out, minutes worked (in/out pairs, "
        "breaks taken off), minutes on break, and exceptions (a missing out or in, a "
        "clocking outside any pair, a break never ended, a double tap, a possible repeat "
        "awaiting review, a time in the hour a clock change skipped or repeated); then per "
        "person the totals of the period. A working day is dated by its first clocking, so "
        "a night shift counts on the day it began. The keys' meanings and the counting "
        "rules come from the configuration's [keys] and [hours]; without [keys] the "
        "clockings of a working day are taken in turn as in and out. A card nobody held is "
        "shown under its number, named unknown.");
    hours->alias("daily");
    o->store.AddOptions(hours);
    // Adds the option to show the node, on top of the usual store options.
    o->store.AddShowNodeOption(hours);
    hours->add_option("--from", o->from, "First day, yyyy-mm-dd")->option_text("DATE");
    hours->add_option("--to", o->to, "Last day, yyyy-mm-dd")->option_text("DATE");
    hours->add_option("--employee", o->filter.employee, "Only this employee (number)")
        ->option_text("NUMBER");
    hours->add_option("--department", o->filter.department, "Only this department")
        ->option_text("NAME");
    hours->add_option("--format", o->format, "table, csv or json (default table)")
        ->transform(CLI::IsMember({"table", "csv", "json"}, CLI::ignore_case));
    AddOutOption(hours, o->out);
    // As with the other commands, the callback only chooses the action; Report runs later through
    // OnTheStore.
    hours->callback([&commandLine, hours, o] {
        commandLine.Choose(
            *hours, OnTheStore([o](const Invocation& in) { return Report(*o, in.out, in.err); }));
    });
}

}  // namespace kelo::cli
