// The webhook against a receiver that misbehaves on purpose: every clocking
// arrives, each id counted once, whatever was lost on the way.

#include "delivery/WebhookDestination.h"

#include <gtest/gtest.h>

#include "ReceiverFixture.h"

namespace kelo::delivery {
namespace {

using testing::Fault;
using testing::Ids;
using testing::Kinds;

// Adds nothing to `ReceiverFixture`. The tests below use its `receiver` and `dir`.
class WebhookTest : public testing::ReceiverFixture {};

// 1200 clockings with a limit of 500 go as three requests of 500, 500 and 200. `Kinds` gives one
// letter per outcome, 'D' for delivered. The receiver records the ids in sending order, every
// signature verifies, and the body is sent as plain "application/json".
TEST_F(WebhookTest, DeliversSignedBatchesInOrder) {
    WebhookDestination hook(Webhook(500));
    const auto clockings = testing::SampleClockings(1200);
    EXPECT_EQ(hook.BatchLimit(), 500u);
    EXPECT_EQ(Kinds(hook.Deliver(clockings)), std::string(1200, 'D'));
    EXPECT_EQ(receiver->TakenIds(), Ids(clockings));
    EXPECT_EQ(receiver->RequestCount(), 3);  // 500, 500, 200
    EXPECT_EQ(receiver->BadSignatures(), 0);
    const auto requests = receiver->Requests();
    EXPECT_EQ(requests[0].headers.find("Content-Type")->second, "application/json");
}

// Each case uses fresh ids. `first` runs 1, 4, 7 and on, ending at 19, so the final check covers
// ids 1 to 18. The 500 ms timeout turns a hang into a quick retry.
TEST_F(WebhookTest, AFailedBatchComesAgainAndEachIdIsCountedOnce) {
    struct Case {
        const char* what;
        Fault fault;
        // True for a drop or a hang after the receiver took the batch. Those ids then arrive
        // twice, while a refused batch arrives once.
        bool taken;  // whether the receiver had the batch before it failed
    };
    const std::vector<Case> cases = {
        {"server error", Fault::Answer(500, "boom"), false},
        {"unavailable", Fault::Answer(503, "maintenance"), false},
        {"too many requests", Fault::Answer(429), false},
        {"request time-out", Fault::Answer(408), false},
        {"dropped after taking", Fault::Drop(), true},
        {"slow answer after taking", Fault::Hang(), true},
    };
    int first = 1;
    for (const Case& c : cases) {
        WebhookSettings settings = Webhook(500);
        settings.timeout = std::chrono::milliseconds(500);
        WebhookDestination hook(settings);
        const auto clockings = testing::SampleClockings(3, first);
        first += 3;
        receiver->QueueFaults({c.fault});
        const auto failed = hook.Deliver(clockings);
        EXPECT_EQ(Kinds(failed), "RRR") << c.what;
        EXPECT_FALSE(failed[0].reason.empty()) << c.what;
        receiver->Release();
        EXPECT_EQ(Kinds(hook.Deliver(clockings)), "DDD") << c.what;
        // The received count includes duplicates. `TakenIds` must still list each id once, so the
        // receiver keys what it takes by id.
        for (const Clocking& clocking : clockings)
            EXPECT_EQ(receiver->TimesReceived(clocking.id), c.taken ? 2 : 1) << c.what;
    }
    // Every id once, in order, though some came twice.
    EXPECT_EQ(receiver->TakenIds(), Ids(testing::SampleClockings(first - 1)));
}

// A refused connection is a retry, and its reason names the url, so the unreachable address shows
// in the log.
TEST_F(WebhookTest, AnUnreachableReceiverIsARetry) {
    testing::RefusingPort refusing;
    WebhookSettings settings = Webhook();
    settings.url = refusing.Url("/hook");
    WebhookDestination hook(settings);
    const auto outcomes = hook.Deliver(testing::SampleClockings(2));
    EXPECT_EQ(Kinds(outcomes), "RR");
    EXPECT_NE(outcomes[0].reason.find(refusing.Url("/hook")), std::string::npos)
        << outcomes[0].reason;
}

// A refused id is parked with the receiver's words. The others are delivered, and only "c-1" and
// "c-3" are taken.
TEST_F(WebhookTest, ClockingsTheReceiverRefusesAreParkedTheRestDelivered) {
    receiver->RefuseId("c-2", "card 100002 belongs to nobody");
    WebhookDestination hook(Webhook());
    const auto outcomes = hook.Deliver(testing::SampleClockings(3));
    EXPECT_EQ(Kinds(outcomes), "DPD");
    EXPECT_EQ(outcomes[1].reason, "card 100002 belongs to nobody");
    EXPECT_EQ(receiver->TakenIds(), (std::vector<std::string>{"c-1", "c-3"}));
}

// A 422 parks both clockings with "HTTP 422: " followed by the receiver's text.
TEST_F(WebhookTest, ABatchTheReceiverRefusesIsParkedWithItsWords) {
    receiver->QueueFaults({Fault::Answer(422, "terminal front-door is not registered")});
    WebhookDestination hook(Webhook());
    const auto outcomes = hook.Deliver(testing::SampleClockings(2));
    EXPECT_EQ(Kinds(outcomes), "PP");
    EXPECT_EQ(outcomes[0].reason, "HTTP 422: terminal front-door is not registered");
}

// With a limit of 2, five clockings form batches of 2, 2 and 1. The second batch fails with a 500,
// so the third is never requested. Its reason says "not sent" and carries the failure's "boom",
// and exactly two requests are made.
TEST_F(WebhookTest, NothingPassesABatchThatMustGoAgain) {
    WebhookDestination hook(Webhook(2));
    // The first batch goes through, the second fails: the third is not sent.
    receiver->QueueFaults({Fault::None(), Fault::Answer(500, "boom")});
    const auto outcomes = hook.Deliver(testing::SampleClockings(5));
    EXPECT_EQ(Kinds(outcomes), "DDRRR");
    EXPECT_NE(outcomes[4].reason.find("not sent"), std::string::npos) << outcomes[4].reason;
    EXPECT_NE(outcomes[4].reason.find("boom"), std::string::npos) << outcomes[4].reason;
    EXPECT_EQ(receiver->RequestCount(), 2);
}

// The receiver answers a bad signature with 401. That is a retry, not a park, so fixing the key
// delivers everything. One bad signature means one request only.
TEST_F(WebhookTest, AWrongSecretIsCaughtByTheReceiverAndParksNothing) {
    const std::string wrong = testing::WriteFile(dir / "wrong.key", "not-the-shared-key");
    WebhookSettings settings = Webhook();
    settings.secretFile = wrong;
    WebhookDestination hook(settings);
    const auto outcomes = hook.Deliver(testing::SampleClockings(2));
    EXPECT_EQ(Kinds(outcomes), "RR");
    EXPECT_NE(outcomes[0].reason.find("HTTP 401"), std::string::npos) << outcomes[0].reason;
    EXPECT_EQ(receiver->BadSignatures(), 1);
    EXPECT_TRUE(receiver->TakenIds().empty());
}

// A CA file from another authority fails the TLS check before any request reaches the receiver.
// The reason mentions the certificate and the outcome is a retry.
TEST_F(WebhookTest, AReceiverWithACertificateFromAnotherAuthorityGetsNothing) {
    test::TempDir otherDir;
    const testing::TestPki other = testing::MakeTestPki(otherDir.path, "Another CA");
    WebhookSettings settings = Webhook();
    settings.caFile = other.caFile;
    WebhookDestination hook(settings);
    const auto outcomes = hook.Deliver(testing::SampleClockings(1));
    EXPECT_EQ(Kinds(outcomes), "R");
    EXPECT_NE(outcomes[0].reason.find("certificate"), std::string::npos) << outcomes[0].reason;
    EXPECT_EQ(receiver->RequestCount(), 0);
}

// Five reasons come from five paths: a body with the key, a 400 with the key, an echoed request, a
// hang past 300 ms, and a refused port. The first shows the key replaced by "[secret]", and no
// reason contains it.
TEST_F(WebhookTest, TheKeyAppearsInNoReasonEvenWhenTheReceiverRepeatsIt) {
    testing::RefusingPort refusing;
    WebhookSettings settings = Webhook();
    settings.timeout = std::chrono::milliseconds(300);
    std::vector<std::string> reasons;
    {
        WebhookDestination hook(settings);
        receiver->QueueFaults({
            Fault::Answer(500, std::string("bad key ") + testing::kHmacKey),
            Fault::Answer(400, std::string("key was ") + testing::kHmacKey),
            Fault::Echo(500),
            Fault::Hang(),
        });
        for (int i = 0; i < 4; ++i)
            reasons.push_back(hook.Deliver(testing::SampleClockings(1))[0].reason);
        // Called while `hook` is still alive; the inner block then destroys it before the second
        // destination is built.
        receiver->Release();
    }
    settings.url = refusing.Url("/hook");
    reasons.push_back(WebhookDestination(settings).Deliver(testing::SampleClockings(1))[0].reason);
    EXPECT_NE(reasons[0].find("bad key [secret]"), std::string::npos) << reasons[0];
    for (const std::string& reason : reasons) {
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(reason.find(testing::kHmacKey), std::string::npos) << reason;
    }
}

// A key file with mode 0644 makes the constructor throw before any request is sent. The message
// names the file but never its content.
TEST_F(WebhookTest, AKeyOthersCanReadIsRefusedBeforeAnythingIsSent) {
    WebhookSettings settings = Webhook();
    settings.secretFile = testing::WriteFile(dir / "open.key", testing::kHmacKey, 0644);
    try {
        WebhookDestination hook(settings);
        ADD_FAILURE() << "a world-readable key was used";
    } catch (const DeliveryError& e) {
        EXPECT_NE(std::string(e.what()).find("open.key"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find(testing::kHmacKey), std::string::npos) << e.what();
    }
    EXPECT_EQ(receiver->RequestCount(), 0);
}

}  // namespace
}  // namespace kelo::delivery
