// How a webhook receiver's answer decides each clocking of the batch.

#include <gtest/gtest.h>

#include "DeliveryTestData.h"
#include "delivery/WebhookBatch.h"

namespace kelo::delivery {
namespace {

// Builds a successful HTTP exchange with only status, body and content type set. The failure and
// location fields keep their defaults, and the type defaults to "text/plain".
HttpAnswer Status(long status, std::string body = "", std::string type = "text/plain") {
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.contentType = std::move(type);
    return answer;
}

// Every clocking of a batch gets the same kind from the status alone. 200, 201, 202 and 204
// deliver; 400, 409, 410 and 422 park; every other listed status, including redirects and
// out-of-range 100 and 600, is a retry. Every parked or retried reason must contain "HTTP " and
// the status number.
TEST(WebhookAnswer, TheStatusDecidesTheWholeBatch) {
    const auto batch = testing::SampleClockings(3);
    struct Case {
        long status;
        OutcomeKind kind;
    };
    const std::vector<Case> cases = {
        {200, OutcomeKind::Delivered},
        {201, OutcomeKind::Delivered},
        {202, OutcomeKind::Delivered},
        {204, OutcomeKind::Delivered},
        // The receiver refused what was sent: parked with its words.
        {400, OutcomeKind::Parked},
        {409, OutcomeKind::Parked},
        {410, OutcomeKind::Parked},
        {422, OutcomeKind::Parked},
        // It refused the request, not the clockings: a wrong url, secret or
        // size parks nothing, it waits until the settings are mended.
        {401, OutcomeKind::Retry},
        {403, OutcomeKind::Retry},
        {404, OutcomeKind::Retry},
        {405, OutcomeKind::Retry},
        {407, OutcomeKind::Retry},
        {413, OutcomeKind::Retry},
        {421, OutcomeKind::Retry},
        // Later.
        {408, OutcomeKind::Retry},
        {429, OutcomeKind::Retry},
        {500, OutcomeKind::Retry},
        {502, OutcomeKind::Retry},
        {503, OutcomeKind::Retry},
        {504, OutcomeKind::Retry},
        // Redirects are not followed.
        {301, OutcomeKind::Retry},
        {302, OutcomeKind::Retry},
        {307, OutcomeKind::Retry},
        {308, OutcomeKind::Retry},
        // Nothing a receiver should say.
        {100, OutcomeKind::Retry},
        {600, OutcomeKind::Retry},
    };
    // `ASSERT_EQ` inside the loop ends the whole test at the first status whose outcome count
    // differs from the batch size.
    for (const Case& c : cases) {
        const auto outcomes = ReadWebhookAnswer(Status(c.status, "the receiver's words"), batch);
        ASSERT_EQ(outcomes.size(), batch.size()) << c.status;
        for (const Outcome& o : outcomes) {
            EXPECT_EQ(o.kind, c.kind) << c.status;
            if (c.kind != OutcomeKind::Delivered) {
                // Checked only for non-delivered kinds, so a delivered outcome's reason is left
                // unconstrained.
                EXPECT_NE(o.reason.find("HTTP " + std::to_string(c.status)), std::string::npos)
                    << o.reason;
            }
        }
    }
}

// The body's tags are stripped and its line break becomes a space: "<p>unknown\nterminal</p>"
// turns into "unknown terminal" after "HTTP 422: ". A redirect's reason shows scheme, host, port
// and path but drops the query, so "token=abc" never reaches the log.
TEST(WebhookAnswer, AReasonSaysWhatTheReceiverSaidAndWhereARedirectPointed) {
    const auto batch = testing::SampleClockings(1);
    EXPECT_EQ(ReadWebhookAnswer(Status(422, "<p>unknown\nterminal</p>"), batch)[0].reason,
              "HTTP 422: unknown terminal");
    HttpAnswer moved = Status(308);
    moved.location = "https://elsewhere.example.com:8443/new?token=abc";
    const std::string reason = ReadWebhookAnswer(moved, batch)[0].reason;
    EXPECT_NE(reason.find("https://elsewhere.example.com:8443/new"), std::string::npos) << reason;
    EXPECT_NE(reason.find("not followed"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("token=abc"), std::string::npos) << reason;

    // A transport failure has no status, so its reason is the error text unchanged and the whole
    // batch is retried.
    HttpAnswer failed;
    failed.failure = HttpFailure::TimedOut;
    failed.error = "POST https://x/hook: Operation timed out";
    EXPECT_EQ(ReadWebhookAnswer(failed, batch)[0].reason, failed.error);
    EXPECT_EQ(ReadWebhookAnswer(failed, batch)[0].kind, OutcomeKind::Retry);
}

// Outcomes follow batch order. "c-2" is parked with its given reason; "c-4", which has no reason,
// gets "refused by the receiver". An id not in the batch is ignored, and a charset parameter on
// the content type still counts as JSON.
TEST(WebhookAnswer, ClockingsTheReceiverRefusesAreParkedAndTheRestDelivered) {
    const auto batch = testing::SampleClockings(4);
    const auto outcomes =
        ReadWebhookAnswer(Status(200,
                                 R"({"refused": [{"id": "c-2", "reason": "unknown employee"},
                               {"id": "c-4"}, {"id": "not-in-batch", "reason": "x"}]})",
                                 "application/json; charset=utf-8"),
                          batch);
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0].kind, OutcomeKind::Delivered);
    EXPECT_EQ(outcomes[1].kind, OutcomeKind::Parked);
    EXPECT_EQ(outcomes[1].reason, "unknown employee");
    EXPECT_EQ(outcomes[2].kind, OutcomeKind::Delivered);
    EXPECT_EQ(outcomes[3].kind, OutcomeKind::Parked);
    EXPECT_EQ(outcomes[3].reason, "refused by the receiver");
}

// A 200 whose body has no "refused" list, or is not JSON at all, delivers everything. A "+json"
// vendor type is read as JSON, so "c-1" is parked. A malformed list retries the whole batch.
TEST(WebhookAnswer, WhatASuccessfulAnswerMayCarry) {
    const auto batch = testing::SampleClockings(2);
    struct Case {
        const char* what;
        std::string body, type;
        OutcomeKind kind;
    };
    const std::vector<Case> cases = {
        {"no body", "", "", OutcomeKind::Delivered},
        {"plain text", "OK", "text/plain", OutcomeKind::Delivered},
        {"JSON without a list", R"({"accepted": 2})", "application/json", OutcomeKind::Delivered},
        {"an empty list", R"({"refused": []})", "application/json", OutcomeKind::Delivered},
        {"a JSON text", R"("ok")", "application/json", OutcomeKind::Delivered},
        {"blank JSON", " \n", "application/json", OutcomeKind::Delivered},
        {"vendor JSON type", R"({"refused": [{"id": "c-1"}]})", "application/vnd.x+json",
         OutcomeKind::Parked},
        // Which clockings were meant is unknown: the batch goes again, and
        // the receiver, keyed by id, takes the rest only once.
        {"a list that is not one", R"({"refused": "c-1"})", "application/json", OutcomeKind::Retry},
        {"an entry without an id", R"({"refused": [{"reason": "x"}]})", "application/json",
         OutcomeKind::Retry},
        {"a number for an id", R"({"refused": [{"id": 1}]})", "application/json",
         OutcomeKind::Retry},
        {"broken JSON", R"({"refused": [)", "application/json", OutcomeKind::Retry},
    };
    // Only the first outcome is checked. In the vendor case that is "c-1", the refused id, so its
    // kind is Parked.
    for (const Case& c : cases) {
        const auto outcomes = ReadWebhookAnswer(Status(200, c.body, c.type), batch);
        ASSERT_EQ(outcomes.size(), 2u) << c.what;
        EXPECT_EQ(outcomes[0].kind, c.kind) << c.what << ": " << outcomes[0].reason;
    }
}

}  // namespace
}  // namespace kelo::delivery
