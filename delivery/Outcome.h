#pragma once
// What became of one clocking handed to a destination. The outbox acts on
// it: Delivered and Parked let its cursor pass the clocking (Parked also
// keeps the reason in the parking table until someone sends it again), Retry
// holds the cursor at the clocking and waits out a backoff.

#include <string>
#include <utility>

namespace kelo::delivery {

enum class OutcomeKind {
    Delivered,  // the receiver has it (or said it already had it)
    Parked,     // the receiver refused it on its own account: unknown employee, inactive, ...
    Retry,      // nothing is known to have arrived, or the receiver could not take it now
};

struct Outcome {
    OutcomeKind kind = OutcomeKind::Retry;
    std::string reason;  // the receiver's words or what failed; never a secret

    static Outcome Delivered() { return {OutcomeKind::Delivered, {}}; }
    static Outcome Parked(std::string reason) { return {OutcomeKind::Parked, std::move(reason)}; }
    static Outcome Retry(std::string reason) { return {OutcomeKind::Retry, std::move(reason)}; }
};

const char* OutcomeKindText(OutcomeKind kind);

}  // namespace kelo::delivery
