/*
 * Makes the destination from the target's settings and then drives it one of two ways: through the
 * pending outbox, or through a retry of parked clockings. PushBackoff keeps, for each destination
 * name, a count of failures in a row and the earliest time the next push may run.
 */
#include "collector/PushRun.h"

#include "delivery/Backoff.h"
#include "delivery/MakeDestination.h"
#include "store/LocalTime.h"

namespace kelo::collector {

DestinationPush PushTo(store::StoreBackend& store, const PushTarget& target,
                       const ClockingPeople& people, const PushHooks& hooks,
                       const std::vector<std::string>* retryIds) {
    const std::string& name = target.Name();
    auto now = [] { return store::CivilText(store::LocalCivilNow()); };
    DestinationPush push;
    try {
        auto destination = delivery::MakeDestination(target.settings);
        const PushContext context{store, *destination, target, people, now, hooks.afterSend};
        push.result = retryIds ? RetryParked(context, *retryIds) : PushPending(context);
    } catch (const delivery::DeliveryError& e) {
        push.result = {name, 0, 0, e.what()};
        // The stored cursor's own position is written back with nothing parked, so only the error
        // and the time change.
        store.RecordPush({name, store.PushCursor(name).at, {}, {}, now(), e.what()});
    }
    // This is read back after either path, so it includes the record just written.
    push.status = store.PushStatusOf(name);
    return push;
}

bool PushBackoff::Due(const std::string& name, int64_t nowMs) const {
    auto found = states_.find(name);
    // A name never noted has never failed, so it is due at once.
    return found == states_.end() || nowMs >= found->second.notBefore;
}

void PushBackoff::Note(const std::string& name, bool failed, int64_t nowMs) {
    State& state = states_[name];
    // A success resets the count to zero, but notBefore is still set from BackoffDelay with that
    // count on every call.
    state.failures = failed ? state.failures + 1 : 0;
    state.notBefore =
        nowMs + delivery::BackoffDelay(delivery::BackoffPolicy{}, state.failures, random_).count();
}

}  // namespace kelo::collector
