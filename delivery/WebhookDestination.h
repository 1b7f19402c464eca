#pragma once
// Clockings POSTed as signed JSON batches (WebhookBatch.h says what is sent
// and how the answer is read; Signature.h how it is signed).

#include "delivery/Destination.h"
#include "delivery/HttpsClient.h"
#include "delivery/Secret.h"
#include "delivery/Settings.h"

namespace kelo::delivery {

class WebhookDestination : public Destination {
  public:
    // Reads the secret; raises DeliveryError when the settings or the
    // secret cannot be used.
    explicit WebhookDestination(const WebhookSettings& settings);

    std::size_t BatchLimit() const override { return batch_; }
    std::vector<Outcome> Deliver(std::span<const Clocking> clockings) override;

  private:
    std::vector<Outcome> DeliverBatch(std::span<const Clocking> batch);

    std::string url_;
    std::size_t batch_;
    Secret secret_;
    HttpsClient client_;
};

}  // namespace kelo::delivery
