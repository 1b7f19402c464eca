#pragma once
// The soak: a simulated site collected round after round by the real
// collector, in this process and on the site's virtual clocks, with the
// collector killed now and then at a random step and restarted from the
// store alone; after each round the store is pushed to a receiver that
// goes down for hours now and then, and a clerk reviews the possible
// repeats once a week. At the end the store is reconciled with the site's
// truth, and the receiver with the store.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Reconcile.h"
#include "simulator/Site.h"
#include "store/StoreBackend.h"

namespace kelo::soak {

struct SoakOptions {
    uint64_t seed = 1;
    int days = 365;
    // A store path or URL; empty: a new SQLite file in a temporary folder,
    // removed at the end.
    std::string store;
    int everyMinutes = 60;     // a round over every line this often
    double killChance = 0.01;  // per collection
    // The true local time the span begins; by default one chosen by the seed
    // so that the span crosses New Year (odd seeds) or 29 February (even).
    std::optional<int64_t> startCivil;
    int lines = 8;
    int terminalsPerLine = 4;
    int cardsPerTerminal = 60;
    std::function<void(const std::string&)> progress;  // a line now and then
    // Sees the store at the end, before a temporary one is removed.
    std::function<void(store::StoreBackend&)> inspect;
};

struct SoakReport {
    uint64_t seed = 0;
    int64_t startCivil = 0;
    int days = 0;
    int lines = 0;
    int terminalsPerLine = 0;
    int everyMinutes = 0;
    int toleranceSeconds = 0;
    int64_t rounds = 0;
    int64_t collections = 0;
    int64_t failed = 0;  // collections that ended with a failure
    int64_t kills = 0;
    std::map<std::string, int64_t> killsAt;  // by step
    sim::SiteCounts site;
    Reconciliation result;
    // The receiver and the reviews.
    int64_t pushes = 0;
    int64_t pushesFailed = 0;
    int outages = 0;
    double outageHours = 0;
    int64_t lostAnswers = 0;
    int64_t receivedIds = 0;    // distinct ids the receiver took
    int64_t receivedAgain = 0;  // batches' clockings that came again
    int64_t notReceived = 0;    // in the store (dropped repeats apart), not at the receiver
    int64_t notInStore = 0;     // at the receiver, not in the store: a dropped repeat, or worse
    int64_t kept = 0;           // possible repeats kept on review
    int64_t dropped = 0;        // and dropped as the repeats they were
    Examples examples;          // the first discrepancies found
    double wallSeconds = 0;
    double cpuSeconds = 0;  // this process's, for a machine shared with others

    // The report, its last line "missing M, doubled D, flagged F".
    std::string Text() const;
};

// The start by the seed described above.
int64_t DefaultStart(uint64_t seed, int days);

// Raises store::StoreError when the store fails.
SoakReport RunSoak(const SoakOptions& options);

}  // namespace kelo::soak
