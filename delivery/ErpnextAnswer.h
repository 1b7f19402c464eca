#pragma once
// How an answer of ERPNext's check-in method (add_log_based_on_employee_field)
// is read for the one clocking it was about:
// - 2xx: the check-in was made.
// - "This employee already has a log with the same timestamp": it was made
//   before (a repeat after a crash or a retry), so it counts as delivered.
// - "No Employee found for the given employee field value" and an inactive
//   employee: refused on the clocking's own account, parked with the words.
// - anything else (credentials, a wrong method path, server errors, no
//   answer): sent again later.
// The phrases are ERPNext's English texts: the API user's language must be
// English, or its refusals are read as errors to retry.

#include <string>
#include <string_view>
#include <vector>

#include "delivery/HttpsClient.h"
#include "delivery/Outcome.h"

namespace kelo::delivery {

Outcome ReadErpnextAnswer(const HttpAnswer& answer);

// What a Frappe error answer says, as plain lines: its "_server_messages"
// (each message), then "exception", "message" and "exc_type"; the body
// itself, cut short, when it is not such JSON.
std::vector<std::string> FrappeMessages(std::string_view body);

}  // namespace kelo::delivery
