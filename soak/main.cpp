// kelo-soak: a simulated site of terminals collected by the real collector
// through a day, a week or a year of virtual time; prints the reconciliation
// of the store with what the site's cards really did.

#include <CLI/CLI.hpp>
#include <iostream>

#include "Soak.h"
#include "store/StoreBackend.h"

int main(int argc, char** argv) {
    CLI::App app{
        "Collects a simulated site of 8 lines of 4 terminals through a span of virtual "
        "time, killing the collector now and then, and checks the store against the "
        "site's true clockings"};
    kelo::soak::SoakOptions options;
    std::string span = "year";
    app.add_option("--seed", options.seed, "Seed of the site, its faults and the kills");
    // Only day, week and year are named; any other text must be a whole number of days, checked
    // after parsing.
    app.add_option("--span", span, "day, week, year, or a number of days")->default_val("year");
    app.add_option("--store", options.store,
                   "The store: an SQLite path or a postgresql:// URI (default: a temporary SQLite "
                   "file, removed after)");
    app.add_option("--every", options.everyMinutes, "Minutes between collection rounds")
        ->default_val(60)
        ->check(CLI::Range(1, 24 * 60));
    app.add_option("--kill-chance", options.killChance,
                   "Chance that a collection is killed at a random step")
        ->default_val(0.01)
        ->check(CLI::Range(0.0, 1.0));
    // Returns from main on a parse error, a value out of range, or --help.
    CLI11_PARSE(app, argc, argv);

    if (span == "day") {
        options.days = 1;
    } else if (span == "week") {
        options.days = 7;
    } else if (span == "year") {
        options.days = 365;
    } else {
        try {
            // std::stoi reads a leading number and ignores what follows, so "10x" runs 10 days;
            // text without a leading number, or one too large for an int, throws and is set to 0
            // for the check below.
            options.days = std::stoi(span);
        } catch (const std::exception&) {
            options.days = 0;
        }
        if (options.days < 1) {
            std::cerr << "kelo-soak: --span is day, week, year or a number of days\n";
            // Exit code 2 marks a bad span, apart from 1 for discrepancies and 3 for a failing
            // store.
            return 2;
        }
    }
    // Progress goes to standard error, so standard output holds only the report.
    options.progress = [](const std::string& line) { std::cerr << "kelo-soak: " << line << "\n"; };
    try {
        const auto report = kelo::soak::RunSoak(options);
        std::cout << report.Text();
        const auto& r = report.result;
        const bool receiverDiffers = report.notReceived || report.notInStore;
        // Exit 1 on any missing, unflagged doubled, wrong-year or off-clock clocking, or any id
        // the store and the receiver disagree on; flagged copies left unreviewed do not fail the
        // run.
        return r.missing || r.doubled || r.wrongYear || r.clockOff || receiverDiffers ? 1 : 0;
    } catch (const kelo::store::StoreError& e) {
        std::cerr << "kelo-soak: " << e.what() << "\n";
        return 3;
    }
}
