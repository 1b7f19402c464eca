/*
 * Serves the people list, the upload of a replacement list, its preview and its apply. Preview
 * parses the CSV and keeps it, with a copy of the store's list, in PendingImports. It then
 * redirects to a GET that shows the differences. Apply checks, under a mutex, that the store still
 * holds that copy, then replaces the list, forgets the token and writes an audit line. One
 * PeoplePages object, shared by all four routes, holds the pending imports and the lock.
 */
#include "web/pages/PeoplePage.h"

#include <memory>
#include <mutex>

#include "people/PeopleChanges.h"
#include "people/PeopleFile.h"
#include "shared/UsageError.h"
#include "web/Html.h"
#include "web/pages/PendingImports.h"

namespace kelo::web {

namespace {

// The header row is left open, so each table closes it itself; its columns match those of Cells.
const char* const kPeopleHead =
    "<tr><th scope=\"col\">Card</th><th scope=\"col\">Employee</th><th "
    "scope=\"col\">Name</th><th scope=\"col\">Department</th><th scope=\"col\">Valid "
    "from</th><th scope=\"col\">Valid to</th>";

// Writes the cells in the same order as kPeopleHead, each one escaped.
std::string Cells(const store::PersonRow& p) {
    std::string html;
    for (const std::string* cell :
         {&p.card, &p.employee, &p.name, &p.department, &p.validFrom, &p.validTo})
        html += "<td>" + Escape(*cell) + "</td>";
    return html;
}

std::string PeopleTable(const std::vector<store::PersonRow>& people, const char* id) {
    std::string html = "<table class=\"people\" id=\"" + std::string(id) + "\">\n<thead>" +
                       kPeopleHead + "</tr></thead>\n<tbody>\n";
    for (const store::PersonRow& p : people)
        html += "<tr data-card=\"" + Escape(p.card) + "\">" + Cells(p) + "</tr>\n";
    return html + "</tbody></table>\n";
}

// Old → new, cell by cell: a cell that changed shows both, marked.
std::string ChangedRow(const store::PersonRow& was, const store::PersonRow& now) {
    std::string html = "<tr data-card=\"" + Escape(now.card) + "\">";
    // Pointers to members let each field be compared between the old and new row in one loop. An
    // unchanged cell shows only the new value.
    const std::string store::PersonRow::*cells[] = {
        &store::PersonRow::card,       &store::PersonRow::employee,  &store::PersonRow::name,
        &store::PersonRow::department, &store::PersonRow::validFrom, &store::PersonRow::validTo};
    for (const auto cell : cells)
        html += was.*cell == now.*cell ? "<td>" + Escape(now.*cell) + "</td>"
                                       : "<td class=\"changed\"><del>" + Escape(was.*cell) +
                                             "</del> → <ins>" + Escape(now.*cell) + "</ins></td>";
    return html + "</tr>\n";
}

// Writes the counts line, then the Added, Changed and Removed tables, each only when it has rows;
// removed rows are marked attention.
std::string ChangesHtml(const cli::PeopleChanges& c) {
    std::string html = "<p id=\"change-counts\">" + Escape(cli::ChangeCounts(c)) + "</p>\n";
    if (!c.added.empty()) {
        html += "<h2>Added</h2>\n<table class=\"people\" id=\"added\">\n<thead>" +
                std::string(kPeopleHead) + "</tr></thead>\n<tbody>\n";
        for (const store::PersonRow& p : c.added)
            html += "<tr data-card=\"" + Escape(p.card) + "\">" + Cells(p) + "</tr>\n";
        html += "</tbody></table>\n";
    }
    if (!c.changed.empty()) {
        html += "<h2>Changed</h2>\n<table class=\"people\" id=\"changed\">\n<thead>" +
                std::string(kPeopleHead) + "</tr></thead>\n<tbody>\n";
        for (const auto& [was, now] : c.changed) html += ChangedRow(was, now);
        html += "</tbody></table>\n";
    }
    if (!c.removed.empty()) {
        html += "<h2>Removed</h2>\n<table class=\"people\" id=\"removed\">\n<thead>" +
                std::string(kPeopleHead) + "</tr></thead>\n<tbody>\n";
        for (const store::PersonRow& p : c.removed)
            html += "<tr class=\"attention\" data-card=\"" + Escape(p.card) + "\">" + Cells(p) +
                    "</tr>\n";
        html += "</tbody></table>\n";
    }
    return html;
}

class PeoplePages {
  public:
    explicit PeoplePages(Clock clock) : pending_(std::move(clock)) {}

    PageAnswer List(const PageRequest& request) {
        const std::vector<store::PersonRow> people = request.site.Store().People();
        PageAnswer answer;
        answer.title = "People";
        // The upload form is shown only to Clerk and above, while every visitor sees the list.
        if (request.visitor.role >= Role::Clerk)
            answer.html =
                "<form method=\"post\" action=\"/people/preview\" enctype=\"multipart/form-data\" "
                "id=\"people-upload\">" +
                CsrfField(request.visitor) +
                "<label>Payroll's list (CSV: " + std::string(cli::kPeopleHeader) +
                ") <input type=\"file\" name=\"file\" accept=\".csv,text/csv\" required></label> "
                "<button type=\"submit\">Preview the import</button></form>\n"
                "<p class=\"note\">The file is the whole list: a row of the store it no longer "
                "has is removed. Nothing changes before you apply the preview.</p>\n";
        answer.html += people.empty()
                           ? "<p class=\"empty\">The store has no list of people yet.</p>\n"
                           : PeopleTable(people, "people");
        return answer;
    }

    // The upload: parsed, compared with the store's list, kept for its
    // apply; the preview is a page of its own (a reload shows it again).
    PageAnswer Preview(const PageRequest& request) {
        if (!request.http.has_file("file"))
            return PageAnswer::Refused(400, "choose the CSV file to import");
        const httplib::MultipartFormData file = request.http.get_file_value("file");
        // Shifting right by 20 turns the byte limit into whole MiB, rounding down.
        if (file.content.size() > kLargestPeopleUpload)
            return PageAnswer::Refused(413, "the file is larger than " +
                                                std::to_string(kLargestPeopleUpload >> 20) +
                                                " MiB: a list of people is far smaller");
        // Without a file name, the messages call the file "the upload".
        const std::string source = file.filename.empty() ? "the upload" : file.filename;
        PendingImport import;
        try {
            import.rows = cli::ParsePeopleCsv(file.content, source);
        } catch (const cli::UsageError& e) {
            return PageAnswer::Refused(400, e.what());
        }
        import.user = request.visitor.user;
        import.filename = source;
        import.stored = request.site.Store().People();
        PageAnswer answer;
        // Redirecting to a GET lets a reload show the preview again without a second upload.
        answer.redirect = "/people/preview?token=" + pending_.Add(std::move(import));
        return answer;
    }

    PageAnswer ShowPreview(const PageRequest& request) {
        const std::string token = request.http.get_param_value("token");
        // A wrong user, an unknown token and an expired token all give the same 410 answer.
        const std::optional<PendingImport> import = pending_.Find(token, request.visitor.user);
        if (!import) return Expired();
        // The changes are worked out again from the kept lists on each view, so every view of one
        // token shows the same.
        const cli::PeopleChanges changes = cli::ComparePeople(import->stored, import->rows);
        PageAnswer answer;
        answer.title = "Import " + import->filename + ": preview";
        answer.html = ChangesHtml(changes);
        // The apply form, carrying the token and the CSRF field, appears only when something would
        // change.
        if (changes.Any())
            answer.html +=
                "<form method=\"post\" action=\"/people/apply\" id=\"people-apply\" "
                "class=\"actions\">" +
                CsrfField(request.visitor) + "<input type=\"hidden\" name=\"token\" value=\"" +
                Escape(token) +
                "\"><button type=\"submit\">Apply these changes</button> <a "
                "href=\"/people\">Cancel</a></form>\n";
        else
            answer.html += "<p>Nothing would change. <a href=\"/people\">Back</a></p>\n";
        return answer;
    }

    PageAnswer Apply(const PageRequest& request) {
        const std::string token = request.http.get_param_value("token");
        const std::optional<PendingImport> import = pending_.Find(token, request.visitor.user);
        if (!import) return Expired();
        store::StoreBackend& store = request.site.Store();
        // Two applies at once would both find the list as previewed.
        const std::lock_guard lock(applying_);
        // The comparison runs under applying_. A second apply waiting for the lock therefore
        // compares against whatever list the first one wrote.
        if (store.People() != import->stored) {
            // The token is dropped on refusal, so the stale preview cannot be tried again.
            pending_.Remove(token);
            return PageAnswer::Refused(
                409,
                "The store's list of people changed since this preview (another import); "
                "nothing was applied. Upload the file again to see what it would change now.");
        }
        const cli::PeopleChanges changes = cli::ComparePeople(import->stored, import->rows);
        // ReplacePeople runs only when something differs, but the audit line and the notice are
        // written either way.
        if (changes.Any()) store.ReplacePeople(import->rows);
        // The token is removed after the write, so each preview is applied at most once.
        pending_.Remove(token);
        const std::string counts = cli::ChangeCounts(changes);
        request.site.Audit("people-import", import->filename + ": " + counts);
        PageAnswer answer;
        answer.redirect = "/people";
        answer.notice = "Imported " + import->filename + ": " + counts;
        return answer;
    }

  private:
    // Answers 410 with the lifetime in minutes: 900 seconds divided by 60 gives 15.
    static PageAnswer Expired() {
        return PageAnswer::Refused(410,
                                   "This preview is no longer kept (they last " +
                                       std::to_string(PendingImports::kLifetimeSeconds / 60) +
                                       " minutes, and are applied once): upload the file again.");
    }

    PendingImports pending_;
    std::mutex applying_;
};

}  // namespace

void AddPeoplePage(WebApp& app, Clock clock) {
    // Shared, so every route's handler holds the same PeoplePages, and its pending imports, for as
    // long as any handler lives.
    auto pages = std::make_shared<PeoplePages>(std::move(clock));
    app.Page("/people", "People", Role::Viewer,
             [pages](const PageRequest& r) { return pages->List(r); });
    // Uploading, viewing a preview and applying require the Clerk role; the list needs only
    // Viewer.
    app.Post("/people/preview", Role::Clerk,
             [pages](const PageRequest& r) { return pages->Preview(r); });
    app.Get("/people/preview", Role::Clerk,
            [pages](const PageRequest& r) { return pages->ShowPreview(r); });
    app.Post("/people/apply", Role::Clerk,
             [pages](const PageRequest& r) { return pages->Apply(r); });
}

}  // namespace kelo::web
