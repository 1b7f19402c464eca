#pragma once
// The soak's receiver, in this process on the site's virtual time: it
// takes batches as a webhook's receiver does, keyed by the clockings' ids,
// except while it is down (outages of hours, a few in the span), and now
// and then the answer to a batch it took is lost, so the batch comes again.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "delivery/Destination.h"
#include "simulator/SeededRandom.h"

namespace kelo::soak {

class SoakReceiver final : public delivery::Destination {
  public:
    // Outages within [0, endMs): one, and one more for every 50 days.
    SoakReceiver(uint64_t seed, double endMs, int days);

    void At(double ms) { now_ = ms; }
    bool Down() const;

    std::size_t BatchLimit() const override { return 500; }
    std::vector<delivery::Outcome> Deliver(std::span<const delivery::Clocking> clockings) override;

    // Each id taken, with how often it came.
    const std::map<std::string, int>& Taken() const { return taken_; }
    const std::vector<std::pair<double, double>>& Outages() const { return outages_; }
    int64_t LostAnswers() const { return lostAnswers_; }

  private:
    sim::SeededRandom random_;
    std::vector<std::pair<double, double>> outages_;  // [from, to) in ms
    double now_ = 0;
    std::map<std::string, int> taken_;
    int64_t lostAnswers_ = 0;
};

}  // namespace kelo::soak
