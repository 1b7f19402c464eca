// How an answer of ERPNext's check-in method decides the clocking, with
// bodies as Frappe writes them.

#include "delivery/ErpnextAnswer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kelo::delivery {
namespace {

using Json = nlohmann::json;

// A Frappe error body: the message in "_server_messages" (a JSON text of
// JSON texts), with or without the "exception" newer releases add.
std::string FrappeBody(const std::string& type, const std::string& message,
                       bool withException = true) {
    Json body = {{"exc_type", type},
                 {"exc", "[\"Traceback (most recent call last): ...\"]"},
                 {"_server_messages",
                  Json::array({Json{{"message", message}, {"indicator", "red"}}.dump()}).dump()}};
    // The false cases leave out this field, which repeats the message, so they check that the
    // message is found in _server_messages alone.
    if (withException) body["exception"] = "frappe.exceptions." + type + ": " + message;
    return body.dump();
}

// The failure field keeps its default. The JSON content type is set even for the HTML and empty
// bodies used below.
HttpAnswer Answer(long status, std::string body) {
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.contentType = "application/json";
    return answer;
}

// A 200 response and a duplicate-timestamp refusal both count as Delivered, so a repeat of an
// already-made check-in is not retried. An unknown or inactive employee is Parked. Other refusals,
// auth errors, a wrong path, server errors and redirects are Retry, with a hint in the reason.
TEST(ErpnextAnswer, TheMethodsAnswersDecideTheClocking) {
    const std::string duplicate =
        "This employee already has a log with the same timestamp.<Br><a "
        "href=\"/app/employee-checkin/EMP-CKIN-0001\">EMP-CKIN-0001</a>";
    const std::string unknown =
        "No Employee found for the given employee field value. 'attendance_device_id': 100007";
    const std::string inactive =
        "Transactions cannot be created for an Inactive Employee <a "
        "href=\"/app/employee/HR-EMP-00002\">HR-EMP-00002</a>.";
    struct Case {
        const char* what;
        HttpAnswer answer;
        OutcomeKind kind;
        std::string says;  // in the reason
    };
    const std::vector<Case> cases = {
        {"made", Answer(200, R"({"message": {"name": "EMP-CKIN-0001"}})"), OutcomeKind::Delivered,
         ""},
        {"already there", Answer(417, FrappeBody("ValidationError", duplicate)),
         OutcomeKind::Delivered, ""},
        {"already there, older release",
         Answer(417, FrappeBody("ValidationError", duplicate, false)), OutcomeKind::Delivered, ""},
        {"no such employee", Answer(417, FrappeBody("ValidationError", unknown)),
         OutcomeKind::Parked, "'attendance_device_id': 100007"},
        {"no such employee, older release",
         Answer(417, FrappeBody("ValidationError", unknown, false)), OutcomeKind::Parked,
         "No Employee found"},
        {"inactive", Answer(417, FrappeBody("InactiveEmployeeStatusError", inactive)),
         OutcomeKind::Parked, "Inactive Employee HR-EMP-00002."},
        {"inactive, known by its type only",
         Answer(417, Json{{"exc_type", "InactiveEmployeeStatusError"}}.dump()), OutcomeKind::Parked,
         "InactiveEmployeeStatusError"},
        {"another validation error",
         Answer(417, FrappeBody("ValidationError", "Log Type is required for check-ins")),
         OutcomeKind::Retry, "Log Type is required"},
        {"token refused", Answer(401, FrappeBody("AuthenticationError", "Invalid token")),
         OutcomeKind::Retry, "check token_file"},
        {"not allowed", Answer(403, FrappeBody("PermissionError", "Not permitted")),
         OutcomeKind::Retry, "check token_file"},
        {"wrong method path", Answer(404, FrappeBody("DoesNotExistError", "Not found")),
         OutcomeKind::Retry, "erpnext.hr"},
        {"server error", Answer(500, "<html><body><h1>Internal Server Error</h1></body></html>"),
         OutcomeKind::Retry, "HTTP 500): Internal Server Error"},
        {"proxy down", Answer(502, ""), OutcomeKind::Retry, "HTTP 502): no message"},
        {"moved", Answer(301, ""), OutcomeKind::Retry, "not followed"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = ReadErpnextAnswer(c.answer);
        EXPECT_EQ(outcome.kind, c.kind) << c.what << ": " << outcome.reason;
        // For the Delivered cases `says` is empty, and find("") returns 0, so only their kind is
        // really checked.
        EXPECT_NE(outcome.reason.find(c.says), std::string::npos)
            << c.what << ": " << outcome.reason;
    }
}

// When there is no HTTP answer at all, the transport's error text becomes the reason verbatim.
TEST(ErpnextAnswer, NoAnswerIsARetryWithWhatFailed) {
    HttpAnswer dropped;
    dropped.failure = HttpFailure::Dropped;
    dropped.error = "POST https://erp/api/method/x: Empty reply from server";
    const Outcome outcome = ReadErpnextAnswer(dropped);
    EXPECT_EQ(outcome.kind, OutcomeKind::Retry);
    EXPECT_EQ(outcome.reason, dropped.error);
}

TEST(ErpnextAnswer, MessagesAreReadFromEveryPlaceFrappePutsThem) {
    // The order is the message first, then the exc_type, with tags stripped from the message.
    EXPECT_EQ(FrappeMessages(FrappeBody("ValidationError", "first <b>bold</b>", false)),
              (std::vector<std::string>{"first bold", "ValidationError"}));
    EXPECT_EQ(FrappeMessages(R"({"message": "plain", "exc_type": "X"})"),
              (std::vector<std::string>{"plain", "X"}));
    // Messages given as objects rather than texts, and junk beside them.
    EXPECT_EQ(FrappeMessages(R"({"_server_messages": "[{\"message\": \"as object\"}, 7, \"{\"]"})"),
              (std::vector<std::string>{"as object"}));
    // A body that is not JSON is taken as one message, with the trailing newline trimmed. An empty
    // body gives no messages.
    EXPECT_EQ(FrappeMessages("Bad Gateway\n"), (std::vector<std::string>{"Bad Gateway"}));
    EXPECT_TRUE(FrappeMessages("").empty());
}

}  // namespace
}  // namespace kelo::delivery
