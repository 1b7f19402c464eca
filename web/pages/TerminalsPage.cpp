/*
 * Builds the Terminals page. Rows merges the configured terminals with the store's statuses by
 * name, keeping pointers into the status vector that Terminals holds alive for the whole render.
 * TerminalsTable judges each row with HealthOf against a single `now` and lays out its state, last
 * collection, clocking count, drift and last error. When the configuration names push
 * destinations, a deliveries table built from PushStatuses follows.
 */
#include "web/pages/TerminalsPage.h"

#include <map>

#include "collector/PushReports.h"
#include "web/Html.h"
#include "web/pages/TerminalHealth.h"

namespace kelo::web {

namespace {

struct TerminalRow {
    std::string name;
    std::string line;  // as configured, else as last collected
    int number = 0;
    bool configured = false;
    // Points into the `stored` vector passed to Rows. It is null when the store has no status for
    // a configured terminal.
    const store::TerminalStatus* status = nullptr;
};

// The configured terminals in the configuration's order, then those only
// the store knows, by name.
std::vector<TerminalRow> Rows(const cli::ConfigFile& config,
                              const std::vector<store::TerminalStatus>& stored) {
    std::map<std::string, const store::TerminalStatus*> byName;
    for (const store::TerminalStatus& s : stored) byName[s.key.name] = &s;
    std::vector<TerminalRow> rows;
    for (const cli::CollectLine& line : config.collect.lines)
        for (const cli::CollectTerminalEntry& t : line.terminals) {
            const auto found = byName.find(t.name);
            rows.push_back({t.name, line.device, t.number, true,
                            found == byName.end() ? nullptr : found->second});
            // Removing each matched entry leaves only store-only terminals in the map, which the
            // next loop adds in name order.
            if (found != byName.end()) byName.erase(found);
        }
    for (const auto& [name, status] : byName)
        rows.push_back({name, status->key.line, status->key.number, false, status});
    return rows;
}

// When the text is empty, `empty` is shown as given, without escaping.
std::string Cell(const std::string& text, const char* empty = "") {
    return "<td>" + (text.empty() ? std::string(empty) : Escape(text)) + "</td>";
}

std::string TimeCell(const std::string& time, const char* empty = "") {
    return "<td>" + (time.empty() ? std::string(empty) : TimeText(time)) + "</td>";
}

// The last error; its time when it is not the last collection's.
std::string ErrorCell(const store::TerminalStatus* s) {
    if (!s || s->lastFailure.empty()) return "<td></td>";
    // With a failure streak, the error belongs to the last collection, whose time LastCollection
    // already shows. Otherwise the error is older and gets its own time.
    if (s->failuresInARow > 0) return Cell(s->lastFailure);
    return "<td>" + Escape(s->lastFailure) + " <span class=\"outcome\">(" +
           TimeText(s->lastFailureAt) + ")</span></td>";
}

std::string Drift(const store::TerminalStatus& s) {
    if (!s.lastDrift) return {};
    // Zero and positive drift carry an explicit plus: 4 gives "+4 s", 0 gives "+0 s", -3 gives "-3
    // s".
    return (*s.lastDrift >= 0 ? "+" : "") + std::to_string(*s.lastDrift) + " s";
}

// The last collection: the later of the last good download and the last
// failure, with its outcome.
std::string LastCollection(const store::TerminalStatus* s) {
    if (!s || (s->lastDownload.empty() && s->lastFailureAt.empty())) return "<td>never</td>";
    // A streak shows the last failure's time, and the count only from two on, for example "failed
    // (3 in a row)".
    if (s->failuresInARow > 0)
        return "<td>" + TimeText(s->lastFailureAt) + " <span class=\"outcome\">failed" +
               (s->failuresInARow > 1 ? " (" + std::to_string(s->failuresInARow) + " in a row)"
                                      : std::string()) +
               "</span></td>";
    return "<td>" + TimeText(s->lastDownload) + " <span class=\"outcome\">ok</span></td>";
}

std::string TerminalsTable(const std::vector<TerminalRow>& rows, const cli::ConfigFile& config,
                           const std::string& now) {
    if (rows.empty())
        return "<p>No terminal yet: the configuration names none and nothing was collected.</p>";
    std::string html =
        "<table class=\"terminals\" id=\"terminals\"><thead><tr><th>Terminal</th><th>Line</th>"
        "<th>Number</th><th>State</th><th>Last collection</th><th>Clockings</th>"
        "<th>Clock drift</th><th>Last error</th></tr></thead><tbody>";
    for (const TerminalRow& r : rows) {
        // Every row is judged against the same `now` as the page's "As of" line.
        const Health health = HealthOf(r.status, r.configured, config.collect.schedule, now);
        html += "<tr data-terminal=\"" + Escape(r.name) + "\" data-state=\"" + HealthWord(health) +
                "\"" + (NeedsAttention(health) ? " class=\"attention\"" : "") + ">";
        html += "<th scope=\"row\">" + Escape(r.name) + "</th>" + Cell(r.line) +
                "<td class=\"number\">" + std::to_string(r.number) + "</td>";
        html += "<td class=\"state\">" + std::string(HealthWord(health)) + "</td>";
        html += LastCollection(r.status);
        // A terminal with no stored status shows 0 clockings.
        html += "<td class=\"number\">" + (r.status ? std::to_string(r.status->clockings) : "0") +
                "</td>";
        html += r.status ? Cell(Drift(*r.status)) : "<td></td>";
        html += ErrorCell(r.status);
        html += "</tr>";
    }
    return html + "</tbody></table>";
}

std::string DeliveriesTable(const std::vector<store::PushStatus>& destinations) {
    std::string html =
        "<h2>Deliveries</h2><table class=\"deliveries\" id=\"deliveries\"><thead><tr>"
        "<th>Destination</th><th>State</th><th>Pending</th><th>Oldest undelivered</th>"
        "<th>Parked</th><th>Waiting for review</th><th>Last success</th><th>Last "
        "error</th></tr></thead><tbody>";
    for (const store::PushStatus& d : destinations) {
        // Failing outranks parked, so a destination with both shows "failing". Either one marks
        // the row for attention.
        const char* state = d.failuresInARow > 0 ? "failing" : d.parked > 0 ? "parked" : "ok";
        const bool attention = d.failuresInARow > 0 || d.parked > 0;
        html += "<tr data-destination=\"" + Escape(d.destination) + "\"" +
                (attention ? " class=\"attention\"" : "") + "><th scope=\"row\">" +
                Escape(d.destination) + "</th><td class=\"state\">" + state +
                "</td><td class=\"number\">" + std::to_string(d.pending) + "</td>" +
                TimeCell(d.oldestPending) + "<td class=\"number\">" + std::to_string(d.parked) +
                "</td><td class=\"number waiting\">" + std::to_string(d.waitingForReview) +
                "</td>" + TimeCell(d.lastSuccess, "never") +
                (d.lastError.empty() ? std::string("<td></td>")
                                     : "<td>" + Escape(d.lastError) + " <span class=\"outcome\">(" +
                                           TimeText(d.lastErrorAt) + ")</span></td>") +
                "</tr>";
    }
    return html + "</tbody></table>";
}

PageAnswer Terminals(const PageRequest& request) {
    store::StoreBackend& store = request.site.Store();
    const cli::ConfigFile& config = request.site.Config();
    const std::vector<store::TerminalStatus> stored = store.Status();
    PageAnswer answer;
    answer.title = "Terminals";
    const std::string now = request.site.Now();
    answer.html = "<p class=\"as-of\">As of " + TimeText(now) + ". A terminal is stale " +
                  "when its last good download is more than " +
                  std::to_string(StaleAfter(config.collect.schedule) / 60) +
                  " minutes old (the schedule's longest wait and a half, and five minutes).</p>" +
                  TerminalsTable(Rows(config, stored), config, now);
    // Without push destinations, the deliveries section is left out entirely.
    if (!config.collect.push.empty())
        answer.html += DeliveriesTable(collector::PushStatuses(store, config.collect.push));
    return answer;
}

}  // namespace

void AddTerminalsPage(WebApp& app) {
    // A read-only page, open to viewers.
    app.Page("/terminals", "Terminals", Role::Viewer, Terminals);
}

}  // namespace kelo::web
