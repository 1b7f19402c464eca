// The transport: whom it trusts, what it does when the receiver is away,
// slow, cut off, moved or talkative, and what its errors show.

#include "delivery/HttpsClient.h"

#include <gtest/gtest.h>

#include "ReceiverFixture.h"
#include "delivery/Signature.h"

namespace kelo::delivery {
namespace {

using testing::Fault;

class HttpsClientTest : public testing::ReceiverFixture {
  protected:
    // A signed batch of one clocking to the receiver's webhook.
    HttpAnswer PostBatch(HttpsClient& client, const std::string& url) {
        const std::string body = R"({"clockings":[{"id":"c-1"}]})";
        return client.Post(
            url, "application/json", body,
            {std::string(kSignatureHeader) + ": " + SignatureValue(testing::kHmacKey, body)});
    }
};

TEST_F(HttpsClientTest, TrustsTheGivenAuthorityOnly) {
    test::TempDir otherDir;
    const testing::TestPki other = testing::MakeTestPki(otherDir.path, "Another CA");
    struct Case {
        const char* what;
        std::string caFile;
        HttpFailure failure;
    };
    // An empty caFile means the system store. A missing file is reported as a certificate failure,
    // not as a separate error.
    const std::vector<Case> cases = {
        {"the receiver's authority", pki.caFile, HttpFailure::None},
        {"another authority", other.caFile, HttpFailure::Certificate},
        // The test authority is in no system store.
        {"the system's store", "", HttpFailure::Certificate},
        {"a file that is not there", dir / "missing.pem", HttpFailure::Certificate},
    };
    for (const Case& c : cases) {
        HttpsClient client({std::chrono::seconds(10), c.caFile});
        const HttpAnswer answer = PostBatch(client, receiver->WebhookUrl());
        EXPECT_EQ(answer.failure, c.failure) << c.what << ": " << answer.error;
        if (c.failure == HttpFailure::None) {
            EXPECT_EQ(answer.status, 200) << answer.body;
        }
    }
    // Only the trusted client's batch arrived.
    EXPECT_EQ(receiver->RequestCount(), 1);
    EXPECT_EQ(receiver->TimesReceived("c-1"), 1);
}

TEST_F(HttpsClientTest, TheCertificateMustNameTheHost) {
    test::TempDir otherDir;
    // Signed by a trusted authority, but for another host.
    const testing::TestPki misnamed =
        testing::MakeTestPki(otherDir.path, "Kelo test CA", "DNS:receiver.example.com");
    testing::TestReceiver impostor({misnamed, testing::kHmacKey, testing::kToken});
    HttpsClient client({std::chrono::seconds(10), misnamed.caFile});
    const HttpAnswer answer = PostBatch(client, impostor.WebhookUrl());
    EXPECT_EQ(answer.failure, HttpFailure::Certificate) << answer.error;
    EXPECT_EQ(impostor.RequestCount(), 0);
    // By a name the receiver's own certificate has.
    HttpsClient trusting({std::chrono::seconds(10), pki.caFile});
    // The same receiver is reached under another name that its own certificate covers.
    EXPECT_EQ(PostBatch(trusting, "https://localhost:" + std::to_string(receiver->Port()) + "/hook")
                  .status,
              200);
}

TEST_F(HttpsClientTest, FailuresAreToldApartAndNamed) {
    testing::RefusingPort refusing;
    // A 300 ms timeout keeps the Hang case short.
    HttpsClient client({std::chrono::milliseconds(300), pki.caFile});

    const HttpAnswer refused = PostBatch(client, refusing.Url("/hook?key=abc"));
    EXPECT_EQ(refused.failure, HttpFailure::Connect) << refused.error;
    // The error names the URL without its query, so a key passed in the query string does not
    // appear in it.
    EXPECT_NE(refused.error.find(refusing.Url("/hook")), std::string::npos) << refused.error;
    EXPECT_EQ(refused.error.find("key=abc"), std::string::npos) << refused.error;

    receiver->QueueFaults({Fault::Hang()});
    const HttpAnswer slow = PostBatch(client, receiver->WebhookUrl());
    EXPECT_EQ(slow.failure, HttpFailure::TimedOut) << slow.error;
    receiver->Release();

    receiver->QueueFaults({Fault::Drop()});
    const HttpAnswer dropped = PostBatch(client, receiver->WebhookUrl());
    EXPECT_EQ(dropped.failure, HttpFailure::Dropped) << dropped.error;

    // A body one byte over 1 MiB is refused, and nothing of the body is kept.
    receiver->QueueFaults({Fault::Answer(200, std::string(1024 * 1024 + 1, 'x'))});
    const HttpAnswer talkative = PostBatch(client, receiver->WebhookUrl());
    EXPECT_EQ(talkative.failure, HttpFailure::TooLarge) << talkative.error;
    EXPECT_TRUE(talkative.body.empty());

    // The same client goes on once the receiver behaves.
    const HttpAnswer fine = PostBatch(client, receiver->WebhookUrl());
    EXPECT_EQ(fine.failure, HttpFailure::None) << fine.error;
    EXPECT_EQ(fine.status, 200);
}

// For each redirect status, the client reports the status and Location as an ordinary answer and
// never contacts the other receiver.
TEST_F(HttpsClientTest, RedirectsAreNotFollowed) {
    testing::TestReceiver elsewhere(Options());
    HttpsClient client({std::chrono::seconds(10), pki.caFile});
    for (int status : {301, 302, 303, 307, 308}) {
        receiver->QueueFaults({Fault::Redirect(status, elsewhere.WebhookUrl())});
        const HttpAnswer answer = PostBatch(client, receiver->WebhookUrl());
        EXPECT_EQ(answer.failure, HttpFailure::None) << answer.error;
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(answer.location, elsewhere.WebhookUrl());
    }
    EXPECT_EQ(elsewhere.RequestCount(), 0);
}

TEST(HttpsClient, DescribesAUrlWithoutItsSecrets) {
    struct Case {
        std::string url, shown;
    };
    // Query, fragment and user info are dropped, while the port is kept. Text that does not parse
    // as a URL is replaced by a fixed placeholder.
    const std::vector<Case> cases = {
        {"https://hooks.example.com/kelo", "https://hooks.example.com/kelo"},
        {"https://hooks.example.com:8443/kelo?token=abc#x", "https://hooks.example.com:8443/kelo"},
        {"https://user:pw@hooks.example.com/", "https://hooks.example.com/"},
        {"not a url", "(unreadable URL)"},
    };
    for (const Case& c : cases) EXPECT_EQ(DescribeUrl(c.url), c.shown);
}

// Space becomes %20, not '+'. The characters & = : + are escaped, non-ASCII bytes are
// percent-encoded one by one, and pairs are joined by '&' in the given order.
TEST(HttpsClient, FormFieldsAreEscaped) {
    EXPECT_EQ(FormEncode({{"employee_field_value", "100 01&x=1"},
                          {"timestamp", "2024-03-01 08:00:00"},
                          {"device_id", "Tür+1"}}),
              "employee_field_value=100%2001%26x%3D1&timestamp=2024-03-01%2008%3A00%3A00&"
              "device_id=T%C3%BCr%2B1");
}

}  // namespace
}  // namespace kelo::delivery
