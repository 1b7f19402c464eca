/*
 * Webhook destination: the constructor checks the settings, reads the secret and builds the HTTPS
 * client. Deliver cuts the clockings into batches of at most batch_, and each batch is signed and
 * posted.
 */
#include "delivery/WebhookDestination.h"

#include "delivery/DeliverInPieces.h"
#include "delivery/DestinationSetup.h"
#include "delivery/Signature.h"
#include "delivery/WebhookBatch.h"

namespace kelo::delivery {

namespace {

const WebhookSettings& Checked(const WebhookSettings& settings) {
    ThrowProblems(SettingsProblems(settings));
    return settings;
}

}  // namespace

// Members start in declaration order, so Checked runs in url_'s initializer before the secret file
// or CA file is touched.
WebhookDestination::WebhookDestination(const WebhookSettings& settings)
    : url_(Checked(settings).url),
      batch_(settings.batch),
      secret_(ReadSecret(settings.secretFile)),
      client_(HttpsOptions{settings.timeout, CheckedCaFile(settings.caFile)}) {}

std::vector<Outcome> WebhookDestination::Deliver(std::span<const Clocking> clockings) {
    return DeliverInPieces(clockings, batch_,
                           [this](std::span<const Clocking> batch) { return DeliverBatch(batch); });
}

std::vector<Outcome> WebhookDestination::DeliverBatch(std::span<const Clocking> batch) {
    const std::string body = EncodeWebhookBatch(batch);
    // The HMAC is taken over the same body string that is posted, byte for byte.
    const std::string signature =
        std::string(kSignatureHeader) + ": " + SignatureValue(secret_.Reveal(), body);
    const HttpAnswer answer = client_.Post(url_, "application/json", body, {signature});
    std::vector<Outcome> outcomes = ReadWebhookAnswer(answer, batch);
    // Reasons can echo the receiver's words or client errors, so the secret is redacted from each
    // of them before it is returned.
    for (Outcome& outcome : outcomes) outcome.reason = Redact(outcome.reason, {secret_.Reveal()});
    return outcomes;
}

}  // namespace kelo::delivery
