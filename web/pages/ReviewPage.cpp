/*
 * Renders the review page from two store queries: the flagged clockings, split into those without
 * a decision and those with one, and, per configured push destination, the clockings its receiver
 * parked. Decide and Retry are the POST handlers behind the page's forms. Each checks its
 * parameters, acts on the store, writes an audit entry and redirects back to /review with a
 * notice. Forms are drawn only for visitors at clerk level or above, matching the role the
 * handlers are registered with.
 */
#include "web/pages/ReviewPage.h"

#include <algorithm>

#include "collect/CollectConfigFile.h"
#include "collector/PushReports.h"
#include "collector/PushRun.h"
#include "shared/AccountName.h"
#include "web/Html.h"

namespace kelo::web {

namespace {

// A flagged clocking is named on the page, in its forms and in the audit
// by its id, the one exports, pushes and kelo review give.
const std::string& ShownId(const store::FlaggedClocking& f) {
    return f.clocking.id;
}

// Relies on role ordering: clerk and any higher role may decide. The same test gates the retry
// forms.
bool MayDecide(const Visitor& visitor) {
    return visitor.role >= Role::Clerk;
}

// "yyyy-mm-ddThh:mm:ss" as "yyyy-mm-dd hh:mm:ss".
std::string ReadableTime(std::string at) {
    // Only the separator at index 10 changes. Strings of ten characters or fewer come back as
    // given.
    if (at.size() > 10 && at[10] == 'T') at[10] = ' ';
    return at;
}

// "yyyy-mm-dd hh:mm", or the terminal's own date and time when the store
// could not read them.
std::string TimeOf(const store::StoredClocking& c) {
    // substr(0, 16) drops the seconds before the T is replaced, so "yyyy-mm-ddThh:mm:ss" shows as
    // "yyyy-mm-dd hh:mm".
    return c.row.timestamp.empty() ? c.row.record.date + " " + c.row.record.time
                                   : ReadableTime(c.row.timestamp.substr(0, 16));
}

std::string TimeCell(const std::string& text) {
    return "<td class=\"time\">" + Escape(text) + "</td>";
}

std::string IdCell(const std::string& id) {
    return "<td><code class=\"id\">" + Escape(id) + "</code></td>";
}

std::string Cell(const std::string& text) {
    return "<td>" + Escape(text) + "</td>";
}

// Keep and drop; for one decided, the other of the two.
std::string DecisionForm(const Visitor& visitor, const store::FlaggedClocking& f) {
    // A button is offered unless it would repeat the latest decision. An undecided clocking gets
    // both Keep and Drop; one already kept gets only Drop.
    const auto offered = [&](store::ReviewDecision d) {
        return !f.latest || f.latest->decision != d;
    };
    return "<form method=\"post\" action=\"/review/decide\" class=\"inline\">" +
           CsrfField(visitor) + "<input type=\"hidden\" name=\"id\" value=\"" + Escape(ShownId(f)) +
           "\">" +
           (offered(store::ReviewDecision::Keep)
                ? "<button type=\"submit\" name=\"decision\" value=\"keep\">Keep</button>"
                : "") +
           (offered(store::ReviewDecision::Drop)
                ? "<button type=\"submit\" name=\"decision\" value=\"drop\">Drop</button>"
                : "") +
           "</form>";
}

std::string FlaggedHtml(const PageRequest& request) {
    const std::vector<store::FlaggedClocking> flagged = request.site.Store().Flagged();
    const bool decide = MayDecide(request.visitor);
    std::string open, decided;
    // A row with no decision yet goes to `open`, marked for attention and showing why it was
    // flagged. A decided row goes to `decided`, showing who decided what and when.
    for (const store::FlaggedClocking& f : flagged) {
        const store::StoredClocking& c = f.clocking;
        std::string row = "<tr data-id=\"" + Escape(ShownId(f)) + "\"" +
                          (f.latest ? "" : " class=\"attention\"") + ">" + IdCell(ShownId(f)) +
                          Cell(c.terminal) + Cell(c.row.record.card) +
                          Cell(std::to_string(c.row.record.key)) + TimeCell(TimeOf(c));
        if (f.latest)
            row += Cell(std::string(store::ReviewDecisionName(f.latest->decision)) + " by " +
                        f.latest->by + " at " + ReadableTime(f.latest->at));
        else
            row += "<td class=\"state\">to review</td>" + Cell(store::WhyFlagged(f));
        // The decide cell and its header `action` use the same test, so every row has as many
        // cells as its header.
        if (decide) row += "<td>" + DecisionForm(request.visitor, f) + "</td>";
        (f.latest ? decided : open) += row + "</tr>\n";
    }
    // Both tables share these five columns. Each then appends its own columns, followed by the
    // optional decide column.
    const std::string head =
        "<thead><tr><th scope=\"col\">ID</th><th scope=\"col\">Terminal</th><th "
        "scope=\"col\">Card</th><th scope=\"col\">Key</th><th scope=\"col\">Time</th>";
    const std::string action = decide ? "<th scope=\"col\">Decide</th>" : "";
    std::string html = "<h2>Possible repeats to review</h2>\n";
    // An empty list shows a paragraph instead of a table, with the id "nothing-to-review" marking
    // that case.
    html += open.empty() ? "<p class=\"empty\" id=\"nothing-to-review\">Nothing to review.</p>\n"
                         : "<table class=\"review\" id=\"to-review\">\n" + head +
                               "<th scope=\"col\">Decision</th><th scope=\"col\">Why</th>" +
                               action + "</tr></thead>\n<tbody>\n" + open + "</tbody></table>\n";
    html += "<h2>Decided</h2>\n";
    html += decided.empty() ? "<p class=\"empty\">No decision yet.</p>\n"
                            : "<table class=\"review\" id=\"decided\">\n" + head +
                                  "<th scope=\"col\">Latest decision</th>" + action +
                                  "</tr></thead>\n<tbody>\n" + decided + "</tbody></table>\n";
    return html;
}

std::string RetryForm(const Visitor& visitor, const std::string& destination, const std::string& id,
                      const std::string& label) {
    // When the id is empty, the form carries only the destination; that is the retry-all form.
    return "<form method=\"post\" action=\"/review/retry\" class=\"inline\">" + CsrfField(visitor) +
           "<input type=\"hidden\" name=\"destination\" value=\"" + Escape(destination) + "\">" +
           (id.empty() ? "" : "<input type=\"hidden\" name=\"id\" value=\"" + Escape(id) + "\">") +
           "<button type=\"submit\">" + Escape(label) + "</button></form>";
}

std::string ParkedHtml(const PageRequest& request) {
    const std::vector<collector::PushTarget>& targets = request.site.Config().collect.push;
    std::string html = "<h2>Parked deliveries</h2>\n";
    // With no destination configured, nothing per destination is drawn.
    if (targets.empty())
        return html + "<p class=\"empty\">The configuration names no destination ([[push]]).</p>\n";
    const bool retry = MayDecide(request.visitor);
    for (const collector::PushTarget& target : targets) {
        const std::string& name = target.Name();
        // Parked clockings are queried by the destination's Name(), the same name the retry form
        // posts back.
        const std::vector<store::ParkedClocking> parked = request.site.Store().Parked(name);
        html += "<section class=\"destination\" data-destination=\"" + Escape(name) + "\">\n<h3>" +
                Escape(name) + "</h3>\n";
        if (parked.empty()) {
            html += "<p class=\"empty\">Nothing parked.</p>\n</section>\n";
            continue;
        }
        html +=
            "<table class=\"parked\">\n<thead><tr><th scope=\"col\">ID</th><th "
            "scope=\"col\">Terminal</th><th scope=\"col\">Card</th><th scope=\"col\">Time</th><th "
            "scope=\"col\">Receiver's reason</th><th scope=\"col\">Parked</th>" +
            std::string(retry ? "<th scope=\"col\">Send again</th>" : "") +
            "</tr></thead>\n<tbody>\n";
        for (const store::ParkedClocking& p : parked) {
            const store::StoredClocking& c = p.clocking.clocking;
            html +=
                "<tr class=\"attention\" data-id=\"" + Escape(c.id) + "\">" + IdCell(c.id) +
                Cell(c.terminal) + Cell(c.row.record.card) + TimeCell(TimeOf(c)) + Cell(p.reason) +
                TimeCell(ReadableTime(p.parkedAt)) +
                (retry ? "<td>" + RetryForm(request.visitor, name, c.id, "Retry") + "</td>" : "") +
                "</tr>\n";
        }
        html += "</tbody></table>\n";
        // The retry-all button states the count shown in the table, for example "Retry all 3
        // parked".
        if (retry)
            html += "<p>" +
                    RetryForm(request.visitor, name, "",
                              "Retry all " + std::to_string(parked.size()) + " parked") +
                    "</p>\n";
        html += "</section>\n";
    }
    return html;
}

PageAnswer ReviewHtml(const PageRequest& request) {
    PageAnswer answer;
    answer.title = "Review";
    // The flagged sections always come before the parked ones.
    answer.html = FlaggedHtml(request) + ParkedHtml(request);
    return answer;
}

PageAnswer Decide(const PageRequest& request) {
    const std::string id = request.http.get_param_value("id");
    const std::string decisionName = request.http.get_param_value("decision");
    // The decision name is checked before the id, so a bad decision answers 400 even when the id
    // is unknown.
    if (decisionName != "keep" && decisionName != "drop")
        return PageAnswer::Refused(400, "the decision is keep or drop");
    const store::ReviewDecision decision = store::ParseReviewDecision(decisionName);
    const std::optional<store::ClockingId> clocking = store::ParseClockingId(id);
    const std::string unknown = "no clocking flagged for review has the ID " + id;
    // An id that does not parse and an id the store will not record get the same 404 text.
    if (!clocking) return PageAnswer::Refused(404, unknown);
    store::Review review;
    review.clocking = *clocking;
    review.decision = decision;
    review.by = request.visitor.user;
    review.account = cli::AccountName();
    // The same time is stored in the review and shown in the notice.
    review.at = request.site.Now();
    // A non-empty result from AddReviews is answered as a clocking not flagged for review. The
    // audit entry is written only after the store took the review.
    if (!request.site.Store().AddReviews({review}).empty())
        return PageAnswer::Refused(404, unknown);
    // The audit action becomes "review-keep" or "review-drop", following the posted name.
    request.site.Audit(std::string("review-") + decisionName, id);
    PageAnswer answer;
    answer.redirect = "/review";
    answer.notice = std::string(decision == store::ReviewDecision::Keep ? "Kept " : "Dropped ") +
                    id + " (by " + request.visitor.user + ", " + review.at + ")";
    return answer;
}

// What `kelo push retry NAME [ID]` does: the parked clockings sent again at
// once, with the destination's own timeouts; its outcome is the notice.
PageAnswer Retry(const PageRequest& request) {
    const std::string name = request.http.get_param_value("destination");
    const cli::ConfigFile& config = request.site.Config();
    const auto target =
        std::find_if(config.collect.push.begin(), config.collect.push.end(),
                     [&](const collector::PushTarget& t) { return t.Name() == name; });
    // Only destinations named in the configuration can be retried. Any other name gets 404 before
    // the store is touched.
    if (target == config.collect.push.end())
        return PageAnswer::Refused(404, "no destination \"" + name + "\" in the configuration");
    std::vector<std::string> ids;
    // Without an id the list stays empty, and the audit entry reads "all parked".
    if (request.http.has_param("id")) ids.push_back(request.http.get_param_value("id"));
    store::StoreBackend& store = request.site.Store();
    // The push runs during the request, and its result becomes the notice.
    const collector::DestinationPush push = collector::PushTo(
        store, *target, collector::PeopleOf(store, config.collect.keys), {}, &ids);
    // Only the first id is logged; the form sends at most one.
    request.site.Audit("push-retry", name + ": " + (ids.empty() ? "all parked" : ids.front()));
    PageAnswer answer;
    answer.redirect = "/review";
    answer.notice = "Retry " + collector::PushResultText(push.result, push.status);
    return answer;
}

}  // namespace

void AddReviewPage(WebApp& app) {
    // Viewers may see the page, while both POST routes require a clerk.
    app.Page("/review", "Review", Role::Viewer, ReviewHtml);
    app.Post("/review/decide", Role::Clerk, Decide);
    app.Post("/review/retry", Role::Clerk, Retry);
}

}  // namespace kelo::web
