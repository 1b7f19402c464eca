/*
 * Wraps a page's own HTML in the shared document: a head with the escaped title and the
 * stylesheet, a header with the brand link and, when someone is logged in, the navigation, then
 * the notice, the heading and the page body. Navigation lists each route that has a nav title and
 * that the visitor's role reaches, in the order app.Routes() gives, marks the current path, and
 * ends with the logout form.
 */
#include "web/Layout.h"

#include "web/Html.h"

namespace kelo::web {

namespace {

std::string Navigation(const WebApp& app, const Visitor& visitor, const std::string& path) {
    std::string html = "<nav><ul>";
    for (const WebApp::Route& route : app.Routes()) {
        // Routes with an empty navTitle never appear, whatever the role.
        if (route.navTitle.empty() || !Reaches(visitor.role, route.least)) continue;
        html += "<li><a href=\"" + Escape(route.path) + "\"";
        if (route.path == path) html += " aria-current=\"page\"";
        html += ">" + Escape(route.navTitle) + "</a></li>";
    }
    // The logout form carries the visitor's CSRF field because the server refuses a logout posted
    // without it.
    html += "</ul><form method=\"post\" action=\"/logout\" class=\"who\"><span id=\"user\">" +
            Escape(visitor.user) + "</span> <span class=\"role\" id=\"role\">" +
            Escape(RoleName(visitor.role)) + "</span> " + CsrfField(visitor) +
            "<button type=\"submit\" id=\"logout\">Log out</button></form></nav>";
    return html;
}

}  // namespace

std::string Layout(const WebApp& app, const Visitor* visitor, const std::string& path,
                   const PageAnswer& answer, const std::string& notice) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>" +
        Escape(answer.title) +
        " – Kelo</title><link rel=\"stylesheet\" href=\"/assets/kelo.css\"></head><body>"
        "<header><a class=\"brand\" href=\"/\">Kelo</a>";
    if (visitor) html += Navigation(app, *visitor, path);
    html += "</header><main>";
    if (!notice.empty()) html += "<p class=\"notice\" id=\"notice\">" + Escape(notice) + "</p>";
    // answer.html goes in unescaped, so each page must escape its own text itself.
    html += "<h1>" + Escape(answer.title) + "</h1>" + answer.html + "</main></body></html>\n";
    return html;
}

}  // namespace kelo::web
