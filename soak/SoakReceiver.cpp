/*
 * Plays a webhook receiver on the site's virtual time: the constructor draws outages from its own
 * seeded generator, At sets the current time, and Deliver answers every clocking with a retry
 * while that time falls in an outage. Otherwise it counts each id as taken first, then by a
 * one-in-a-hundred draw still answers retry, so a batch whose answer was lost is counted again
 * when it comes back.
 */
#include "SoakReceiver.h"

namespace kelo::soak {

namespace {

constexpr double kHourMs = 3600e3;
constexpr double kLostAnswerChance = 0.01;

}  // namespace

SoakReceiver::SoakReceiver(uint64_t seed, double endMs, int days)
    : random_(seed * 0xD1B54A32D192ED03ull + 17) {
    // One outage below 50 days, one more for each full 50: a 365-day span gets 1 + 7 = 8.
    const int count = 1 + days / 50;
    for (int i = 0; i < count; ++i) {
        const double length = random_.Between(2, 12) * kHourMs;
        // The start is drawn so the outage ends by endMs; when the outage is longer than the span,
        // it starts at 0.
        const double from = random_.Unit() * std::max(0.0, endMs - length);
        outages_.push_back({from, from + length});
    }
}

bool SoakReceiver::Down() const {
    for (const auto& [from, to] : outages_)
        if (now_ >= from && now_ < to) return true;
    return false;
}

std::vector<delivery::Outcome> SoakReceiver::Deliver(
    std::span<const delivery::Clocking> clockings) {
    if (Down())
        return std::vector<delivery::Outcome>(clockings.size(),
                                              delivery::Outcome::Retry("connection refused"));
    for (const delivery::Clocking& c : clockings) ++taken_[c.id];
    if (random_.Chance(kLostAnswerChance)) {
        ++lostAnswers_;
        return std::vector<delivery::Outcome>(clockings.size(),
                                              delivery::Outcome::Retry("answer lost"));
    }
    return std::vector<delivery::Outcome>(clockings.size(), delivery::Outcome::Delivered());
}

}  // namespace kelo::soak
