/*
 * Renders collector status as Prometheus text. Each of four per-terminal metrics gets HELP and
 * TYPE lines, then one sample for each selected terminal, labelled with its name. After them come
 * one erase-withheld sample for each terminal with its reason, and the round's timestamp.
 */
#include "collector/CollectMetrics.h"

#include <ctime>

namespace kelo::collector {

std::string Escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        // A backslash or a quote gets a backslash before it, and a newline becomes the two
        // characters \n: a"b gives a\"b.
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

namespace {

std::string Label(const std::string& name) {
    return "{terminal=\"" + Escaped(name) + "\"}";
}

struct Metric {
    const char* name;
    const char* type;  // counter: only grows (a fall reads as a reset); gauge: any value
    const char* help;
};

}  // namespace

int64_t UnixSecondsOfLocal(const std::string& civil) {
    std::tm tm{};
    // Text shorter than the 19-character pattern, or text strptime cannot parse, gives 0, which
    // the last-success metric reads as "never".
    if (civil.size() < 19 || !strptime(civil.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) return 0;
    // Lets mktime decide from the zone's rules whether daylight saving time was in force at that
    // time.
    tm.tm_isdst = -1;  // whatever the zone's rule was on that day
    return static_cast<int64_t>(std::mktime(&tm));
}

std::string MetricsText(const std::vector<store::TerminalStatus>& status,
                        const std::set<std::string>& names, int64_t now,
                        const std::map<std::string, std::string>& eraseWithheld) {
    const Metric kMetrics[] = {
        {"kelo_collect_last_success_timestamp_seconds", "gauge",
         "End of the terminal's last successful download, Unix time; 0: never."},
        {"kelo_collect_clockings_stored_total", "counter",
         "Clockings of the terminal stored, all downloads together."},
        {"kelo_collect_failures_in_a_row", "gauge",
         "Downloads that failed since the last that did not."},
        {"kelo_collect_clock_drift_seconds", "gauge",
         "The terminal's clock minus the computer's at the last download that read it."},
    };
    std::string out;
    // The index m picks the value in the switch below, so kMetrics must stay in the order of the
    // cases.
    for (size_t m = 0; m < std::size(kMetrics); ++m) {
        out += std::string("# HELP ") + kMetrics[m].name + " " + kMetrics[m].help + "\n";
        out += std::string("# TYPE ") + kMetrics[m].name + " " + kMetrics[m].type + "\n";
        for (const store::TerminalStatus& t : status) {
            // An empty `names` selects every terminal.
            if (!names.empty() && !names.count(t.key.name)) continue;
            int64_t value = 0;
            switch (m) {
                case 0:
                    value = UnixSecondsOfLocal(t.lastDownload);
                    break;
                case 1:
                    value = t.clockings;
                    break;
                case 2:
                    value = t.failuresInARow;
                    break;
                case 3:
                    // A terminal with no drift reading gets no sample at all, rather than a 0 that
                    // would look like a perfect clock.
                    if (!t.lastDrift) continue;
                    value = *t.lastDrift;
                    break;
            }
            // For example: kelo_collect_failures_in_a_row{terminal="Gate 1"} 2
            out += kMetrics[m].name + Label(t.key.name) + " " + std::to_string(value) + "\n";
        }
    }
    out +=
        "# HELP kelo_collect_erase_withheld The store kept the terminal from being erased in the "
        "last round, and why.\n";
    out += "# TYPE kelo_collect_erase_withheld gauge\n";
    // Each withheld terminal gets one sample of value 1. The map yields them in name order.
    for (const auto& [name, why] : eraseWithheld)
        out += "kelo_collect_erase_withheld{terminal=\"" + Escaped(name) + "\",reason=\"" +
               Escaped(why) + "\"} 1\n";
    out += "# HELP kelo_collect_round_timestamp_seconds End of the collector's last round.\n";
    out += "# TYPE kelo_collect_round_timestamp_seconds gauge\n";
    out += "kelo_collect_round_timestamp_seconds " + std::to_string(now) + "\n";
    return out;
}

}  // namespace kelo::collector
