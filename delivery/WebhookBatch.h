#pragma once
// The webhook's request body and how its answer is read.
//
// Body: {"clockings": [{"id", "timestamp", "zone", "card", "key",
// "terminal", "employee", "name", "log_type"}, ...]}; employee, name and
// log_type are null when unknown. Bytes that are not UTF-8 arrive as U+FFFD.
//
// Answer:
// - 2xx: the batch is taken. A JSON body may name clockings the receiver
//   refuses on their own account, which are parked with its reason:
//   {"refused": [{"id": "...", "reason": "unknown employee"}, ...]}
//   Ids not in the batch are ignored; a body that is not JSON, or has no
//   "refused", refuses nothing; a "refused" that cannot be read sends the
//   whole batch again, since which ones were meant is unknown.
// - 4xx about the clockings (400, 409, 422, ...): every clocking of the
//   batch is parked with the receiver's words.
// - 4xx about the request itself (401, 403, 404, 405, 407, 413, 421: a
//   wrong address, signature or size) and 408, 429, 5xx, 3xx (redirects are
//   not followed), no answer or a time-out: the batch is sent again later.

#include <span>
#include <string>
#include <vector>

#include "delivery/Clocking.h"
#include "delivery/HttpsClient.h"
#include "delivery/Outcome.h"

namespace kelo::delivery {

std::string EncodeWebhookBatch(std::span<const Clocking> clockings);

// One outcome per clocking of `batch`, in order.
std::vector<Outcome> ReadWebhookAnswer(const HttpAnswer& answer, std::span<const Clocking> batch);

}  // namespace kelo::delivery
