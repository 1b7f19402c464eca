#pragma once
// A test authority, a receiver with its certificate, and the secret files a
// destination reads, fresh for each test. Destinations made in a test go
// before the receiver, so it is not left waiting on their open connections.

#include <gtest/gtest.h>

#include <memory>

#include "DeliveryTestData.h"
#include "TempDir.h"
#include "TestPki.h"
#include "TestReceiver.h"
#include "delivery/Outcome.h"
#include "delivery/Settings.h"

namespace kelo::delivery::testing {

inline constexpr const char* kHmacKey = "hmac-key-7f3a9c21e5";
inline constexpr const char* kToken = "api-key-4b1d:api-secret-9e8c7d";
inline constexpr const char* kTokenSecret = "api-secret-9e8c7d";

class ReceiverFixture : public ::testing::Test {
  protected:
    ReceiverOptions Options() const { return {pki, kHmacKey, kToken}; }

    WebhookSettings Webhook(std::size_t batch = 500) const {
        WebhookSettings s;
        s.name = "hook";
        s.url = receiver->WebhookUrl();
        s.secretFile = secretFile;
        s.caFile = pki.caFile;
        s.batch = batch;
        s.timeout = std::chrono::seconds(10);
        return s;
    }

    ErpnextSettings Erpnext() const {
        ErpnextSettings s;
        s.name = "hr";
        s.url = receiver->SiteUrl();
        s.tokenFile = tokenFile;
        s.caFile = pki.caFile;
        s.timeout = std::chrono::seconds(10);
        return s;
    }

    test::TempDir dir;
    TestPki pki = MakeTestPki(dir.path);
    std::string secretFile = WriteFile(dir / "hmac.key", std::string(kHmacKey) + "\n");
    std::string tokenFile = WriteFile(dir / "erpnext.token", std::string(kToken) + "\n");
    std::unique_ptr<TestReceiver> receiver = std::make_unique<TestReceiver>(Options());
};

// The kinds of `outcomes` in order, as text: "DDPR".
inline std::string Kinds(const std::vector<Outcome>& outcomes) {
    std::string kinds;
    for (const Outcome& o : outcomes)
        kinds += o.kind == OutcomeKind::Delivered ? 'D' : o.kind == OutcomeKind::Parked ? 'P' : 'R';
    return kinds;
}

// The ids of `clockings`, in order.
inline std::vector<std::string> Ids(const std::vector<Clocking>& clockings) {
    std::vector<std::string> ids;
    for (const Clocking& c : clockings) ids.push_back(c.id);
    return ids;
}

}  // namespace kelo::delivery::testing
