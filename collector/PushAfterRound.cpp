/*
 * After a round, pushes to each configured destination whose backoff allows it, on one connection
 * taken from the pool and given back after the last target. The people of the configured keys are
 * read once and shared by every push.
 */
#include "collector/PushAfterRound.h"

#include "collector/PushReports.h"

namespace kelo::collector {

void PushAfterRound(const CollectConfig& config, StoreConnections& store, CollectLog& log,
                    PushBackoff& backoff, int64_t nowMs) {
    if (config.push.empty()) return;
    try {
        auto connection = store.Take();
        const ClockingPeople people = PeopleOf(*connection, config.keys);
        for (const PushTarget& target : config.push) {
            if (!backoff.Due(target.Name(), nowMs)) continue;
            const DestinationPush push = PushTo(*connection, target, people, {});
            // Any error text marks the push as failed, which the backoff then counts for this
            // target.
            const bool failed = !push.result.error.empty();
            backoff.Note(target.Name(), failed, nowMs);
            log.Line(failed ? Priority::Error : Priority::Info,
                     "push " + PushResultText(push.result, push.status));
        }
        store.Give(std::move(connection));
    } catch (const store::StoreError& e) {
        log.Line(Priority::Error, std::string("push: store: ") + e.what());
    }
}

}  // namespace kelo::collector
