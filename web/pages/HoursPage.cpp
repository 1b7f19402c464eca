/*
 * Serves the hours page and its CSV download from one parsed choice. HoursHtml feeds ComputeHours
 * into one of two sinks: HoursTables when an employee is chosen, HoursSummary otherwise. Each sink
 * keeps what Day and Finish hand it, filtered by the choice, and renders HTML only afterwards. The
 * summary's name links ask this page again for one employee, so they land on the per-day tables.
 * HoursCsv instead hands the same options and filter to the report writer, and both routes need
 * the Viewer role.
 */
#include "web/pages/HoursPage.h"

#include <map>
#include <set>
#include <sstream>

#include "readers/HoursRun.h"
#include "shared/StreamedOutput.h"
#include "web/Html.h"
#include "web/pages/HoursChoice.h"

namespace kelo::web {

namespace {

// One person of the report: an employee, or a card nobody held.
std::string KeyOf(const attendance::Person& p) {
    // The prefix keeps an employee and a card with the same number apart: employee "12" becomes
    // "e12" and card "12" becomes "c12".
    return p.Known() ? "e" + p.employee : "c" + p.card;
}

// A person's days and totals as the page shows them, in the report's order.
class HoursTables : public cli::HoursSink {
  public:
    explicit HoursTables(cli::PeopleFilter filter) : filter_(std::move(filter)) {}

    // Days are grouped by person and then ordered by date, since "yyyy-mm-dd" text sorts in
    // calendar order. The multimap keeps two entries with the same date instead of dropping one.
    void Day(const attendance::DayHours& day) override {
        if (filter_.Takes(day.person)) days_[KeyOf(day.person)].emplace(day.date, day);
    }
    void WriteBefore(const std::string&) override {}
    // Only totals that pass the filter are kept, in the order given. A person shows on the page
    // only through these totals, so Html shows nobody before Finish has run.
    void Finish(const std::vector<attendance::PeriodTotals>& totals) override {
        for (const attendance::PeriodTotals& t : totals)
            if (filter_.Takes(t.person)) totals_.push_back(t);
    }

    // Shows the empty notice when no person's totals passed the filter, whatever days were
    // collected.
    std::string Html() const {
        if (totals_.empty()) return "<p class=\"empty\">No working day in this period.</p>\n";
        std::string html;
        for (const attendance::PeriodTotals& t : totals_) html += PersonHtml(t);
        return html;
    }

  private:
    std::string PersonHtml(const attendance::PeriodTotals& t) const {
        const attendance::Person& p = t.person;
        std::string html =
            "<section class=\"person\" " +
            (p.Known() ? "data-employee=\"" + Escape(p.employee) + "\""
                       : "data-card=\"" + Escape(p.card) + "\"") +
            ">\n<h2>" + Escape(cli::NameOf(p)) + " <span class=\"holder\">(" +
            (p.Known() ? "employee " + Escape(p.employee) +
                             (p.department.empty() ? "" : ", " + Escape(p.department))
                       : "card " + Escape(p.card) + ", held by nobody") +
            ")</span></h2>\n";
        html +=
            "<table class=\"hours\">\n<thead><tr><th scope=\"col\">Date</th><th "
            "scope=\"col\">First in</th><th scope=\"col\">Last out</th><th "
            "scope=\"col\">Worked</th><th scope=\"col\">Break</th><th "
            "scope=\"col\">Exceptions</th></tr></thead>\n<tbody>\n";
        // A person with totals but no collected days still gets a table, with an empty body and
        // the footer.
        const auto days = days_.find(KeyOf(p));
        if (days != days_.end())
            for (const auto& [date, d] : days->second) {
                // A day with any exception gets the attention class on its row.
                const bool attention = !d.exceptions.empty();
                html += "<tr data-date=\"" + Escape(d.date) + "\"" +
                        (attention ? " class=\"attention\"" : "") + "><td>" + Escape(d.date) +
                        "</td><td>" + Escape(cli::TableTime(d.firstIn, d.date)) + "</td><td>" +
                        Escape(cli::TableTime(d.lastOut, d.date)) + "</td><td class=\"worked\">" +
                        cli::HoursMinutes(d.workedMinutes) + "</td><td>" +
                        cli::HoursMinutes(d.breakMinutes) + "</td><td>" +
                        Escape(cli::ExceptionsText(d, false)) + "</td></tr>\n";
            }
        // The footer's figures come from the period totals, not from adding up the rows above.
        // Words agree with the count: "1 day" but "2 days", and the same for exceptions.
        html += "</tbody>\n<tfoot><tr class=\"total\"><th scope=\"row\">Total, " +
                std::to_string(t.days) + (t.days == 1 ? " day" : " days") +
                "</th><td></td><td></td><td class=\"worked\">" +
                cli::HoursMinutes(t.workedMinutes) + "</td><td>" +
                cli::HoursMinutes(t.breakMinutes) + "</td><td>" + std::to_string(t.exceptions) +
                (t.exceptions == 1 ? " exception" : " exceptions") +
                "</td></tr></tfoot>\n</table>\n</section>\n";
        return html;
    }

    cli::PeopleFilter filter_;
    // Maps a person key to that person's days, each keyed by date.
    std::map<std::string, std::multimap<std::string, attendance::DayHours>> days_;
    std::vector<attendance::PeriodTotals> totals_;
};

// Everyone's (or a department's) period as one row a person: a month of a
// site's every day is a page nobody reads and a long wait; each name leads
// to that person's days.
class HoursSummary : public cli::HoursSink {
  public:
    explicit HoursSummary(HoursChoice choice) : choice_(std::move(choice)) {}

    // Counts only days that have exceptions, one per day and person: two such days of employee 12
    // give daysWithExceptions_["e12"] == 2.
    void Day(const attendance::DayHours& day) override {
        if (!day.exceptions.empty() && choice_.filter.Takes(day.person))
            ++daysWithExceptions_[KeyOf(day.person)];
    }
    void WriteBefore(const std::string&) override {}
    // Keeps the totals that pass the filter, in the order given, as HoursTables does.
    void Finish(const std::vector<attendance::PeriodTotals>& totals) override {
        for (const attendance::PeriodTotals& t : totals)
            if (choice_.filter.Takes(t.person)) totals_.push_back(t);
    }

    std::string Html() const {
        if (totals_.empty()) return "<p class=\"empty\">No working day in this period.</p>\n";
        std::string html =
            "<table class=\"summary\" id=\"hours-summary\">\n<thead><tr>"
            "<th scope=\"col\">Employee</th><th scope=\"col\">Name</th>"
            "<th scope=\"col\">Department</th><th scope=\"col\" class=\"number\">Days</th>"
            "<th scope=\"col\" class=\"number\">Worked</th>"
            "<th scope=\"col\" class=\"number\">Break</th>"
            "<th scope=\"col\">Days with exceptions</th></tr></thead>\n<tbody>\n";
        // A row a person of a site's 2 000, written into the one text.
        html.reserve(html.size() + totals_.size() * 420);
        for (const attendance::PeriodTotals& t : totals_) AppendRow(html, t);
        return html + "</tbody>\n</table>\n";
    }

  private:
    void AppendRow(std::string& html, const attendance::PeriodTotals& t) const {
        const attendance::Person& p = t.person;
        // A person with no counted day has no entry here, so the count is 0 and the row shows
        // "none".
        const auto counted = daysWithExceptions_.find(KeyOf(p));
        const int exceptionDays = counted == daysWithExceptions_.end() ? 0 : counted->second;
        html += "<tr ";
        html += p.Known() ? "data-employee=\"" + Escape(p.employee) + "\""
                          : "data-card=\"" + Escape(p.card) + "\"";
        if (exceptionDays > 0) html += " class=\"attention\"";
        html += "><td>";
        html += Escape(p.employee);
        html += "</td><td>";
        // A card nobody held has no page of its own: the CSV has its days.
        if (p.Known()) {
            // The link asks for the same period with a filter made from p.employee and an empty
            // string. Because that filter has an employee, the page it opens shows that employee's
            // per-day tables. The whole query is escaped because it sits inside an HTML attribute.
            html += "<a href=\"/hours?";
            html += Escape(HoursQuery({choice_.from, choice_.to, {p.employee, ""}}));
            html += "\">";
            html += Escape(cli::NameOf(p));
            html += "</a>";
        } else {
            html += Escape(cli::NameOf(p));
            html += " (card ";
            html += Escape(p.card);
            html += ")";
        }
        html += "</td><td>";
        html += Escape(p.department);
        html += "</td><td class=\"number days\">";
        html += std::to_string(t.days);
        html += "</td><td class=\"number worked\">";
        html += cli::HoursMinutes(t.workedMinutes);
        html += "</td><td class=\"number break\">";
        html += cli::HoursMinutes(t.breakMinutes);
        html += "</td><td class=\"exceptions\">";
        if (exceptionDays > 0) {
            html += "<span class=\"state\">";
            html += std::to_string(exceptionDays);
            html += exceptionDays == 1 ? " day to check" : " days to check";
            html += "</span>";
        } else {
            html += "none";
        }
        html += "</td></tr>\n";
    }

    HoursChoice choice_;
    std::map<std::string, int> daysWithExceptions_;
    std::vector<attendance::PeriodTotals> totals_;
};

// Starts from the configured hours options and replaces only the period with the choice's.
attendance::HoursOptions OptionsFor(const Site& site, const HoursChoice& choice) {
    attendance::HoursOptions options = site.Config().attendance.hours;
    options.from = choice.from;
    options.to = choice.to;
    return options;
}

// Marks as selected the option whose value equals `chosen`; the empty value stands for no filter.
std::string Option(const std::string& value, const std::string& text, const std::string& chosen) {
    return "<option value=\"" + Escape(value) + "\"" + (value == chosen ? " selected" : "") + ">" +
           Escape(text) + "</option>";
}

// The form that chooses the period and whom, as a GET of this page.
std::string ChoiceForm(Site& site, const HoursChoice& choice) {
    std::map<std::string, std::string> employees;  // number, name
    std::set<std::string> departments;
    // Employees come out sorted by number, and emplace keeps the first name met for a number.
    // Departments come out sorted and without repeats, and an empty one is left out.
    for (const store::PersonRow& p : site.Store().People()) {
        employees.emplace(p.employee, p.name);
        if (!p.department.empty()) departments.insert(p.department);
    }
    std::string html =
        "<form method=\"get\" action=\"/hours\" class=\"choice\" id=\"hours-choice\">\n"
        "<label>From <input type=\"date\" name=\"from\" value=\"" +
        Escape(choice.from) +
        "\" required></label>\n"
        "<label>To <input type=\"date\" name=\"to\" value=\"" +
        Escape(choice.to) +
        "\" required></label>\n"
        "<label>Employee <select name=\"employee\">" +
        Option("", "everyone", choice.filter.employee);
    for (const auto& [number, name] : employees)
        html += Option(number, number + " " + name, choice.filter.employee);
    html += "</select></label>\n<label>Department <select name=\"department\">" +
            Option("", "every department", choice.filter.department);
    for (const std::string& d : departments) html += Option(d, d, choice.filter.department);
    html += "</select></label>\n<button type=\"submit\">Show</button>\n</form>\n";
    return html;
}

PageAnswer HoursHtml(const PageRequest& request) {
    // A bad query is refused with 400 and the parser's reason before the store is read.
    const HoursChoiceOrError parsed = ParseHoursChoice(request.http, request.site.Now());
    if (!parsed.choice) return PageAnswer::Refused(400, parsed.error);
    const HoursChoice& choice = *parsed.choice;
    const cli::AttendanceSettings& settings = request.site.Config().attendance;

    // One person: their days; everyone or a department: a row a person.
    HoursTables days(choice.filter);
    HoursSummary summary(choice);
    // Both sinks are built but only one is fed; the cast gives the conditional a single type. The
    // choice of Html below uses the same test, so it reads the sink that was fed.
    cli::HoursSink& sink =
        choice.filter.employee.empty() ? static_cast<cli::HoursSink&>(summary) : days;
    cli::ComputeHours(request.site.Store(), cli::ReportKeys(settings),
                      OptionsFor(request.site, choice), sink);
    PageAnswer answer;
    answer.title = "Hours " + choice.from + " to " + choice.to;
    answer.html = ChoiceForm(request.site, choice) +
                  "<p class=\"download\"><a id=\"hours-csv\" href=\"/hours.csv?" +
                  Escape(HoursQuery(choice)) + "\" download>Download CSV</a></p>\n";
    // Without [keys] in the configuration, a note says the clockings are taken in turn as in and
    // out.
    if (!settings.keysGiven)
        answer.html +=
            "<p class=\"note\">The configuration has no [keys]: the clockings of a working day "
            "are taken in turn as in and out.</p>\n";
    answer.html += choice.filter.employee.empty() ? summary.Html() : days.Html();
    return answer;
}

// Exactly what `kelo report hours --format csv --from --to [--employee]
// [--department]` writes.
PageAnswer HoursCsv(const PageRequest& request) {
    const HoursChoiceOrError parsed = ParseHoursChoice(request.http, request.site.Now());
    if (!parsed.choice) return PageAnswer::Refused(400, parsed.error);
    const HoursChoice& choice = *parsed.choice;
    std::ostringstream text;
    // The CSV is gathered in memory and read from `text` only after output.Finish().
    cli::StreamedOutput output("", text);
    // The filter goes to the report writer rather than being applied here, so the rows are those
    // the command writes.
    cli::WriteHoursReport(request.site.Store(), cli::ReportKeys(request.site.Config().attendance),
                          OptionsFor(request.site, choice), cli::HoursFormat::Csv, choice.filter,
                          output);
    output.Finish();
    PageAnswer answer;
    answer.contentType = "text/csv; charset=utf-8";
    // For example, "hours-2024-03-01-2024-03-31.csv".
    answer.filename = "hours-" + choice.from + "-" + choice.to + ".csv";
    answer.body = std::move(text).str();
    return answer;
}

}  // namespace

// The HTML goes in as a page titled "Hours" and the CSV as a plain GET; both require the Viewer
// role.
void AddHoursPage(WebApp& app) {
    app.Page("/hours", "Hours", Role::Viewer, HoursHtml);
    app.Get("/hours.csv", Role::Viewer, HoursCsv);
}

}  // namespace kelo::web
