/*
 * Turns the store's per-destination push figures into report text. PushStatuses reads one status
 * per target, in the targets' order. PushMetricsText renders those statuses as Prometheus gauges,
 * one labelled sample per destination under each metric. PushResultText condenses one push's
 * result and its destination's status into a log line.
 */
#include "collector/PushReports.h"

#include "collector/CollectMetrics.h"

namespace kelo::collector {

std::vector<store::PushStatus> PushStatuses(store::StoreBackend& store,
                                            const std::vector<PushTarget>& targets) {
    std::vector<store::PushStatus> statuses;
    for (const PushTarget& target : targets) statuses.push_back(store.PushStatusOf(target.Name()));
    return statuses;
}

std::string PushMetricsText(const std::vector<store::PushStatus>& destinations, int64_t now) {
    // One row per gauge: its name, its help text, and a function that takes its value from a
    // status, given the current Unix time for ages.
    struct Metric {
        const char* name;
        const char* help;
        int64_t (*value)(const store::PushStatus&, int64_t now);
    };
    static const Metric kMetrics[] = {
        {"kelo_push_pending", "Clockings stored and not yet handed on to the destination.",
         [](const store::PushStatus& d, int64_t) { return d.pending; }},
        {"kelo_push_waiting_for_review",
         "Possible repeats not handed on until a review keeps them (kelo review).",
         [](const store::PushStatus& d, int64_t) { return d.waitingForReview; }},
        {"kelo_push_parked", "Clockings the destination refused, kept until sent again.",
         [](const store::PushStatus& d, int64_t) { return d.parked; }},
        {"kelo_push_oldest_pending_age_seconds",
         "Time since the oldest clocking not yet handed on was stored (a possible repeat: "
         "kept); 0: none.",
         [](const store::PushStatus& d, int64_t now) {
             // The age is now minus the Unix seconds of the stored local time of the oldest
             // pending clocking; with none pending the gauge is 0. For example, now 1000 and
             // stored at 940 gives 60.
             return d.oldestPending.empty() ? 0 : now - UnixSecondsOfLocal(d.oldestPending);
         }},
        {"kelo_push_last_success_timestamp_seconds",
         "End of the last push that ended without a failure, Unix time; 0: never.",
         [](const store::PushStatus& d, int64_t) { return UnixSecondsOfLocal(d.lastSuccess); }},
        {"kelo_push_last_error_timestamp_seconds",
         "When the last push failed, Unix time; 0: never.",
         [](const store::PushStatus& d, int64_t) { return UnixSecondsOfLocal(d.lastErrorAt); }},
        {"kelo_push_failures_in_a_row", "Pushes that failed since the last that did not.",
         [](const store::PushStatus& d, int64_t) { return int64_t{d.failuresInARow}; }},
    };
    std::string out;
    // Each metric writes its HELP and TYPE lines once, then one sample per destination, so the
    // samples of one gauge stay together under their header.
    for (const Metric& m : kMetrics) {
        out += std::string("# HELP ") + m.name + " " + m.help + "\n";
        out += std::string("# TYPE ") + m.name + " gauge\n";
        for (const store::PushStatus& d : destinations)
            out += std::string(m.name) + "{destination=\"" + Escaped(d.destination) + "\"} " +
                   std::to_string(m.value(d, now)) + "\n";
    }
    return out;
}

std::string PushResultText(const PushResult& r, const store::PushStatus& status) {
    const std::string counts =
        std::to_string(r.delivered) + " delivered, " + std::to_string(r.parked) + " parked";
    std::string pending = std::to_string(status.pending) + " pending";
    if (status.waitingForReview > 0)
        pending += ", " + std::to_string(status.waitingForReview) + " waiting for review";
    // Without an error this gives "hr: 5 delivered, 0 parked, 3 pending"; the failure form puts
    // the counts reached before the error, and the pending figures, in parentheses.
    if (r.error.empty()) return r.destination + ": " + counts + ", " + pending;
    return r.destination + ": failed: " + r.error + " (" + counts + " before it; " + pending + ")";
}

}  // namespace kelo::collector
