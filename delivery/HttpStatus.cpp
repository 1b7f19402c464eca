/*
 * Turns a finished POST's answer into what a delivery makes of it. ClassifyStatus sorts a status
 * into the StatusClass groups. StatusReason and RedirectReason build the texts kept with an
 * outcome, and IsJsonType tells whether a reply's Content-Type can be read as JSON.
 */
#include "delivery/HttpStatus.h"

#include <algorithm>
#include <cctype>

#include "delivery/Text.h"

namespace kelo::delivery {

StatusClass ClassifyStatus(long status) {
    if (status >= 200 && status < 300) return StatusClass::Success;
    if (status >= 300 && status < 400) return StatusClass::Redirect;
    // Checked only after the 2xx and 3xx ranges. These 4xx codes go by the request rather than its
    // content, and any status below 200 or from 500 up ends as Later. For example, 503 gives Later
    // and 422 gives RefusesContent.
    switch (status) {
        case 408:  // the receiver gave up waiting
        case 429:  // too many requests
            return StatusClass::Later;
        case 401:  // credentials or signature
        case 403:
        case 404:  // the address
        case 405:
        case 407:  // a proxy's credentials
        case 413:  // the batch is larger than the receiver takes
        case 421:  // the connection went to the wrong server
            return StatusClass::RefusesRequest;
        default:
            break;
    }
    if (status >= 400 && status < 500) return StatusClass::RefusesContent;
    return StatusClass::Later;
}

std::string StatusReason(const HttpAnswer& answer) {
    std::string reason = "HTTP " + std::to_string(answer.status);
    const std::string said = Excerpt(answer.body);
    return said.empty() ? reason : reason + ": " + said;
}

std::string RedirectReason(const HttpAnswer& answer) {
    return "HTTP " + std::to_string(answer.status) + " redirects to " +
           (answer.location.empty() ? std::string("nowhere") : DescribeUrl(answer.location)) +
           "; redirects are not followed: set url to the address that takes the clockings";
}

bool IsJsonType(std::string_view contentType) {
    // "Application/JSON ; charset=utf-8" keeps "Application/JSON ", which is lowered and loses its
    // trailing space, so it matches. "application/problem+json" matches by its suffix.
    std::string type(contentType.substr(0, contentType.find(';')));
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!type.empty() && type.back() == ' ') type.pop_back();
    return type == "application/json" ||
           (type.starts_with("application/") && type.ends_with("+json"));
}

}  // namespace kelo::delivery
