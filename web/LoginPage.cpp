/*
 * Builds the login page's body from a LoginForm. It adds a hint for adding the first user when
 * noUsers is set and the refusal message when one is given, then a form posting to /login with the
 * CSRF token and any `next` path as hidden fields. The typed user name is kept and every value is
 * escaped.
 */
#include "web/LoginPage.h"

#include "web/Html.h"

namespace kelo::web {

PageAnswer LoginPage(const LoginForm& form) {
    PageAnswer answer;
    answer.title = "Log in";
    std::string& html = answer.html;
    if (form.noUsers)
        html +=
            "<p class=\"attention\" id=\"no-users\">No user can log in yet. An administrator "
            "adds the first one on the computer that holds the store:<br><code>kelo user add "
            "NAME --role admin --config FILE</code></p>";
    if (!form.message.empty())
        html += "<p class=\"refused\" id=\"login-message\">" + Escape(form.message) + "</p>";
    html +=
        "<form method=\"post\" action=\"/login\" class=\"login\" id=\"login-form\">"
        "<input type=\"hidden\" name=\"csrf\" value=\"" +
        Escape(form.csrfToken) + "\">";
    // An empty `next` writes no hidden field, so a plain login posts none.
    if (!form.next.empty())
        html += "<input type=\"hidden\" name=\"next\" value=\"" + Escape(form.next) + "\">";
    // The password field has no value attribute, so a refused password is never written back into
    // the page.
    html +=
        "<label for=\"user\">User name</label><input type=\"text\" id=\"user\" name=\"user\" "
        "autocomplete=\"username\" required maxlength=\"64\" value=\"" +
        Escape(form.user) +
        "\"><label for=\"password\">Password</label><input type=\"password\" id=\"password\" "
        "name=\"password\" autocomplete=\"current-password\" required maxlength=\"1024\">"
        "<button type=\"submit\" id=\"login\">Log in</button></form>";
    return answer;
}

}  // namespace kelo::web
