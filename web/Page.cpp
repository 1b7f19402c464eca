/*
 * Builds the HTML of a refusal and the hidden CSRF field, passing their text through Escape.
 */
#include "web/Page.h"

#include "web/Html.h"

namespace kelo::web {

PageAnswer PageAnswer::Refused(int status, std::string_view why) {
    PageAnswer answer;
    answer.status = status;
    // Any other status, such as 400, gets the title "Refused".
    answer.title = status == 403 ? "Not allowed" : status == 404 ? "Not found" : "Refused";
    answer.html = "<p class=\"refused\">" + Escape(why) + "</p>";
    return answer;
}

std::string CsrfField(const Visitor& visitor) {
    return "<input type=\"hidden\" name=\"csrf\" value=\"" + Escape(visitor.csrfToken) + "\">";
}

}  // namespace kelo::web
