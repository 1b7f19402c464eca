/*
 * Builds the Now page from today's clockings. WhoIsIn turns the store's people and the day's
 * clockings into one entry per person. The page groups runs of consecutive entries into sections,
 * each headed by a count of who is in. Without [keys] in the configuration the keys are read as
 * alternating, and the page says so.
 */
#include "web/pages/NowPage.h"

#include "web/Html.h"
#include "web/pages/Presence.h"

namespace kelo::web {

namespace {

// An entry without an employee number is named by its card; the in class marks a present person.
std::string Row(const PersonToday& p) {
    const bool in = p.presence == Presence::In;
    std::string html = "<tr data-employee=\"" + Escape(p.employee) + "\" data-presence=\"" +
                       PresenceWord(p.presence) + "\"" + (in ? " class=\"in\"" : "") + ">";
    html += "<th scope=\"row\">" + Escape(p.employee.empty() ? "card " + p.card : p.name) +
            "</th><td>" + Escape(p.employee) + "</td><td class=\"presence\">" +
            PresenceWord(p.presence) + "</td><td>" + Escape(p.lastIn) + "</td><td>" +
            Escape(p.lastOut) + "</td><td>" + Escape(p.terminal) + "</td></tr>";
    return html;
}

std::string Heading(const std::string& department, const std::vector<PersonToday>& people,
                    size_t from, size_t to) {
    size_t in = 0;
    // Counts the In entries in [from, to): three entries of which two are In give "2 of 3 in".
    for (size_t i = from; i < to; ++i) in += people[i].presence == Presence::In;
    return "<h2>" + Escape(department) + " <span class=\"count\">" + std::to_string(in) + " of " +
           std::to_string(to - from) + " in</span></h2>";
}

constexpr const char* kTableHead =
    "<table class=\"now\"><thead><tr><th>Name</th><th>Employee</th><th>Now</th>"
    "<th>Last in</th><th>Last out</th><th>Terminal</th></tr></thead><tbody>";

PageAnswer Now(const PageRequest& request) {
    const cli::AttendanceSettings& settings = request.site.Config().attendance;
    attendance::KeyMeanings keys = settings.keys;
    // Without configured keys, the day's clockings count as in and out in turn.
    if (!settings.keysGiven) keys.alternate = true;
    // The first ten characters of the site's time, "yyyy-mm-dd", limit the clockings to today.
    const std::string today = request.site.Now().substr(0, 10);
    store::StoreBackend& store = request.site.Store();
    store::ClockingFilter filter;
    filter.from = today;
    filter.to = today;
    const std::vector<PersonToday> people =
        WhoIsIn(store.People(), store.Clockings(filter), keys, settings.hours, today);

    PageAnswer answer;
    answer.title = "Now";
    std::string& html = answer.html;
    html = "<p class=\"as-of\">Today, " + Escape(today) + ", as of the last collection" +
           (settings.keysGiven ? "."
                               : " (no [keys] in the configuration: the day's clockings "
                                 "count as in and out in turn).") +
           "</p>";
    // With no entries at all the page stops after the notice, with no sections.
    if (people.empty()) {
        html +=
            "<p>Nobody holds a card today and no card was clocked: kelo people import "
            "gives the store its list of people.</p>";
        return answer;
    }
    // A section runs while consecutive entries all hold a card or all do not. Card holders must
    // also share a department, while all consecutive entries without an employee share one
    // section.
    for (size_t from = 0; from < people.size();) {
        const bool holder = !people[from].employee.empty();
        size_t to = from;
        while (to < people.size() && !people[to].employee.empty() == holder &&
               (!holder || people[to].department == people[from].department))
            ++to;
        // Entries without an employee go under the cards heading, and holders with an empty
        // department go under "No department".
        const std::string title = !holder                           ? "Cards nobody holds today"
                                  : people[from].department.empty() ? "No department"
                                                                    : people[from].department;
        html += "<section class=\"department\">" + Heading(title, people, from, to) + kTableHead;
        for (size_t i = from; i < to; ++i) html += Row(people[i]);
        html += "</tbody></table></section>";
        from = to;
    }
    return answer;
}

}  // namespace

void AddNowPage(WebApp& app) {
    app.Page("/now", "Now", Role::Viewer, Now);
}

}  // namespace kelo::web
