#pragma once
// What an HTTP status says about a delivery, shared by the kinds that POST.

#include <string>
#include <string_view>

#include "delivery/HttpsClient.h"

namespace kelo::delivery {

enum class StatusClass {
    Success,         // 2xx
    Redirect,        // 3xx: not followed
    RefusesContent,  // 4xx about what was sent
    RefusesRequest,  // 4xx about the request itself: address, credentials, size
    Later,           // 408, 429, 5xx and anything unexpected
};

StatusClass ClassifyStatus(long status);

// "HTTP 422: <the receiver's words>".
std::string StatusReason(const HttpAnswer& answer);

// Why a redirect was not followed, and where it pointed.
std::string RedirectReason(const HttpAnswer& answer);

// Whether a Content-Type is JSON (application/json, application/...+json).
bool IsJsonType(std::string_view contentType);

}  // namespace kelo::delivery
