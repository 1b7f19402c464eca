/*
 * Turns ERPNext HTTP answers into outcomes. FrappeMessages gathers message texts from Frappe's
 * JSON error shape, or falls back to the body itself. ReadErpnextAnswer decides first by status
 * class, then by phrases found case-insensitively in those messages, and adds hints for 401, 403
 * and 404. Every parse runs with exceptions turned off, so malformed JSON falls through to the
 * next rule instead of throwing.
 */
#include "delivery/ErpnextAnswer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "delivery/HttpStatus.h"
#include "delivery/Text.h"

namespace kelo::delivery {

namespace {

using Json = nlohmann::json;

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool Says(const std::vector<std::string>& messages, std::string_view phrase) {
    const std::string wanted = Lower(phrase);
    return std::any_of(messages.begin(), messages.end(), [&](const std::string& message) {
        // This is a case-insensitive substring match: "inactive employee" anywhere in any line
        // counts.
        return Lower(message).find(wanted) != std::string::npos;
    });
}

void AddText(std::vector<std::string>& messages, const Json& value) {
    if (!value.is_string()) return;
    std::string text = Excerpt(value.get_ref<const std::string&>());
    // Only a non-empty result of Excerpt is kept, so the list never holds empty lines.
    if (!text.empty()) messages.push_back(std::move(text));
}

// "_server_messages" is a JSON text of a list of JSON texts, each an object
// with a "message".
void AddServerMessages(std::vector<std::string>& messages, const Json& value) {
    if (!value.is_string()) return;
    // With allow_exceptions false, a bad text yields a discarded value, which fails is_array and
    // adds nothing.
    const Json list = Json::parse(value.get_ref<const std::string&>(), nullptr, false);
    if (!list.is_array()) return;
    for (const Json& entry : list) {
        // List entries may be JSON texts or already objects; both are accepted.
        const Json message = entry.is_string()
                                 ? Json::parse(entry.get_ref<const std::string&>(), nullptr, false)
                                 : entry;
        if (message.is_object() && message.contains("message"))
            AddText(messages, message.at("message"));
    }
}

}  // namespace

std::vector<std::string> FrappeMessages(std::string_view body) {
    std::vector<std::string> messages;
    const Json parsed = Json::parse(body, nullptr, false);
    if (parsed.is_object()) {
        if (parsed.contains("_server_messages"))
            AddServerMessages(messages, parsed.at("_server_messages"));
        for (const char* field : {"exception", "message", "exc_type"})
            if (parsed.contains(field)) AddText(messages, parsed.at(field));
    }
    // When the body is not JSON, or holds none of these fields, the body itself becomes the
    // reason, so an HTML error page still yields a message.
    if (messages.empty()) {
        std::string text = Excerpt(body);
        if (!text.empty()) messages.push_back(std::move(text));
    }
    return messages;
}

Outcome ReadErpnextAnswer(const HttpAnswer& answer) {
    if (!answer.Answered()) return Outcome::Retry(answer.error);
    if (answer.status >= 200 && answer.status < 300) return Outcome::Delivered();
    // A redirect is not followed but retried, with the text from RedirectReason.
    if (answer.status >= 300 && answer.status < 400) return Outcome::Retry(RedirectReason(answer));

    const std::vector<std::string> messages = FrappeMessages(answer.body);
    const std::string said = "ERPNext (HTTP " + std::to_string(answer.status) + "): " +
                             (messages.empty() ? std::string("no message") : messages.front());
    // The duplicate phrase is checked before the employee phrases and the status hints, so a
    // repeat counts as delivered whatever error status carried it.
    if (Says(messages, "already has a log with the same timestamp")) return Outcome::Delivered();
    if (Says(messages, "No Employee found for the given employee field value") ||
        Says(messages, "Inactive Employee") || Says(messages, "InactiveEmployeeStatusError"))
        return Outcome::Parked(said);
    // The status hints apply only once no phrase has matched, so a 403 that names an inactive
    // employee is still parked.
    if (answer.status == 401 || answer.status == 403)
        return Outcome::Retry(said +
                              " (check token_file: API key and secret of a user allowed "
                              "to create Employee Checkins)");
    if (answer.status == 404)
        return Outcome::Retry(said +
                              " (check url and method: older releases have the method "
                              "under erpnext.hr..., newer under hrms.hr...)");
    return Outcome::Retry(said);
}

}  // namespace kelo::delivery
