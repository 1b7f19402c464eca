/*
 * Turns a batch of clockings into the webhook's JSON body and the receiver's HTTP answer into one
 * outcome per clocking. Encoding builds one ordered object per clocking, so keys go out in a fixed
 * order. Reading classifies the status first, and only a success goes on to read the body for
 * refused ids. A clocking whose id is named there is parked with the receiver's reason, and every
 * other one is delivered.
 */
#include "delivery/WebhookBatch.h"

#include <nlohmann/json.hpp>

#include <map>

#include "delivery/HttpStatus.h"
#include "delivery/Text.h"

namespace kelo::delivery {

namespace {

using Json = nlohmann::ordered_json;

Json TextOrNull(const std::string& text) {
    // An empty text is sent as null, so an empty value and an unknown one look the same to the
    // receiver.
    return text.empty() ? Json(nullptr) : Json(text);
}

std::vector<Outcome> All(size_t count, const Outcome& outcome) {
    return std::vector<Outcome>(count, outcome);
}

// The ids the receiver refused, with its reasons; nothing when the answer
// refuses nothing; throws when it cannot be read.
std::map<std::string, std::string> RefusedIds(const HttpAnswer& answer) {
    std::map<std::string, std::string> refused;
    // A body that is not typed as JSON, or is only blanks, refuses nothing and does not fail.
    if (!IsJsonType(answer.contentType)) return refused;
    if (answer.body.find_first_not_of(" \t\r\n") == std::string::npos) return refused;
    // Malformed JSON throws here; ReadWebhookAnswer catches it and sends the whole batch again.
    const nlohmann::json parsed = nlohmann::json::parse(answer.body);
    if (!parsed.is_object() || !parsed.contains("refused")) return refused;
    const nlohmann::json& list = parsed.at("refused");
    // A "refused" that is present but not a list cannot be read, so it throws rather than being
    // ignored.
    if (!list.is_array()) throw std::runtime_error("\"refused\" is not a list");
    for (const nlohmann::json& entry : list) {
        if (!entry.is_object() || !entry.contains("id") || !entry.at("id").is_string())
            throw std::runtime_error("an entry of \"refused\" has no text \"id\"");
        // This default stands when the reason is missing, not text, or empty; a given reason is
        // cut by Excerpt to at most 300 bytes.
        std::string reason = "refused by the receiver";
        if (entry.contains("reason") && entry.at("reason").is_string() &&
            !entry.at("reason").get_ref<const std::string&>().empty())
            reason = Excerpt(entry.at("reason").get_ref<const std::string&>());
        // For a duplicated id, the later entry's reason wins. Ids are only looked up by the
        // batch's clockings, so unknown ids are never used.
        refused[entry.at("id").get<std::string>()] = reason;
    }
    return refused;
}

}  // namespace

std::string EncodeWebhookBatch(std::span<const Clocking> clockings) {
    Json list = Json::array();
    for (const Clocking& c : clockings) {
        const std::string logType = LogTypeText(c.logType);
        list.push_back(Json{{"id", c.id},
                            {"timestamp", c.timestamp},
                            {"zone", c.zone},
                            {"card", c.card},
                            {"key", c.key},
                            {"terminal", c.terminal},
                            {"employee", TextOrNull(c.employee)},
                            {"name", TextOrNull(c.name)},
                            {"log_type", TextOrNull(logType)}});
    }
    const Json body = {{"clockings", std::move(list)}};
    // Compact output that keeps non-ASCII text as UTF-8; the replace handler turns invalid bytes
    // into U+FFFD instead of throwing.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<Outcome> ReadWebhookAnswer(const HttpAnswer& answer, std::span<const Clocking> batch) {
    // No answer at all means the whole batch is retried with the client's error text.
    if (!answer.Answered()) return All(batch.size(), Outcome::Retry(answer.error));
    switch (ClassifyStatus(answer.status)) {
        case StatusClass::Success:
            break;
        case StatusClass::Redirect:
            return All(batch.size(), Outcome::Retry(RedirectReason(answer)));
        case StatusClass::RefusesContent:
            return All(batch.size(), Outcome::Parked(StatusReason(answer)));
        case StatusClass::RefusesRequest:
            return All(batch.size(),
                       Outcome::Retry(StatusReason(answer) +
                                      " (the request was refused, not the clockings: check the "
                                      "url, the secret and the batch size)"));
        case StatusClass::Later:
            return All(batch.size(), Outcome::Retry(StatusReason(answer)));
    }

    std::map<std::string, std::string> refused;
    try {
        refused = RefusedIds(answer);
    } catch (const std::exception& e) {
        return All(batch.size(),
                   Outcome::Retry("HTTP " + std::to_string(answer.status) +
                                  ", but the list of refused clockings could not be read (" +
                                  Excerpt(e.what()) + "); the batch goes again"));
    }
    std::vector<Outcome> outcomes;
    outcomes.reserve(batch.size());
    // The outcomes follow the batch order, and clockings sharing a refused id are all parked.
    for (const Clocking& c : batch) {
        const auto found = refused.find(c.id);
        outcomes.push_back(found == refused.end() ? Outcome::Delivered()
                                                  : Outcome::Parked(found->second));
    }
    return outcomes;
}

}  // namespace kelo::delivery
