#pragma once
// A system clockings are handed on to. An outbox drives it: it reads up to
// BatchLimit() clockings past its cursor, calls Deliver, and commits what
// the outcomes say. A destination keeps no cursor of its own and may see a
// clocking again (after a crash between a send and the commit, or a retry):
// every kind lets the receiver recognise a repeat by the clocking's id.
// A destination keeps one connection and is used from one thread at a time.

#include <cstddef>
#include <span>
#include <stdexcept>
#include <vector>

#include "delivery/Clocking.h"
#include "delivery/Outcome.h"

namespace kelo::delivery {

// A destination that cannot be set up: settings that do not hold, a secret
// or certificate file that cannot be used. The text names the problem and
// the file, never a secret.
class DeliveryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Destination {
  public:
    virtual ~Destination() = default;

    // The most clockings worth passing to one Deliver call.
    virtual std::size_t BatchLimit() const = 0;

    // Hands `clockings` on, in order: one outcome each, in the same order.
    // Once one comes back Retry, those after it are Retry too, not sent:
    // the receiver sees clockings in the outbox's order. A failing receiver
    // or network is an outcome, never an exception.
    virtual std::vector<Outcome> Deliver(std::span<const Clocking> clockings) = 0;
};

}  // namespace kelo::delivery
