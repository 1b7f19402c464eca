/*
 * Sends outbox clockings to one destination in batches and commits each batch's outcome to the
 * store. Send converts each clocking with ForDelivery, pads the answer to one outcome per clocking
 * and picks out the first Retry reason. PushPending walks forward from the push cursor, while
 * RetryParked walks a chosen list of parked clockings. Both commit only the outcomes before a
 * batch's first Retry, then stop.
 */
#include "collector/Pusher.h"

#include <algorithm>
#include <set>

namespace kelo::collector {

namespace {

struct Sent {
    std::vector<delivery::Outcome> outcomes;  // one per clocking, Retry for any left out
    std::string retryReason;                  // the first Retry's; "" none
};

Sent Send(const PushContext& c, const std::vector<store::OutboxClocking>& batch) {
    std::vector<delivery::Clocking> clockings;
    clockings.reserve(batch.size());
    for (const store::OutboxClocking& o : batch)
        clockings.push_back(ForDelivery(o.clocking, c.people));
    Sent sent{c.destination.Deliver(clockings), {}};
    // This makes outcomes exactly as long as the batch, so the loops can index it by position:
    // with 5 clockings and 3 answers, outcomes 3 and 4 become Retry, and answers beyond the batch
    // are dropped.
    sent.outcomes.resize(batch.size(), delivery::Outcome::Retry("no answer for this clocking"));
    if (c.afterSend) c.afterSend();
    // Only the first Retry's reason is kept, and it becomes the push's error.
    for (const delivery::Outcome& o : sent.outcomes)
        if (o.kind == delivery::OutcomeKind::Retry) {
            sent.retryReason = o.reason;
            break;
        }
    return sent;
}

store::ClockingRef RefOf(const store::OutboxClocking& o) {
    return {o.clocking.download, o.clocking.row.position};
}

}  // namespace

delivery::Clocking ForDelivery(const store::StoredClocking& c, const ClockingPeople& people) {
    const PersonOfClocking person = people.Find(c);
    delivery::Clocking d;
    d.id = c.id;
    d.timestamp = c.row.timestamp;
    d.zone = c.timeZone;
    d.card = c.row.record.card;
    d.key = c.row.record.key;
    d.terminal = c.terminal;
    d.employee = person.employee;
    d.name = person.name;
    d.logType = person.logType;
    return d;
}

PushResult PushPending(const PushContext& c) {
    const std::string& name = c.target.Name();
    PushResult result{name, 0, 0, {}};
    store::OutboxCursor cursor = c.store.PushCursor(name);
    // A BatchLimit of 0 is taken as 1, so each step asks for at least one clocking.
    const size_t limit = std::max<size_t>(1, c.destination.BatchLimit());
    for (;;) {
        const auto batch = c.store.ClockingsAfter(cursor, limit);
        // The record starts at the old cursor, so a batch whose first outcome is Retry commits
        // only its error and time.
        store::PushRecord record{name, cursor.at, {}, {}, "", ""};
        // The outbox is drained, and a record with no error is written at the current time.
        if (batch.empty()) {
            record.at = c.now();
            c.store.RecordPush(record);
            return result;
        }
        const Sent sent = Send(c, batch);
        for (size_t i = 0; i < batch.size(); ++i) {
            const delivery::Outcome& o = sent.outcomes[i];
            // The cursor must not pass an unanswered clocking: outcomes Delivered, Parked, Retry,
            // Delivered commit the first two, and the last two are sent again next push.
            if (o.kind == delivery::OutcomeKind::Retry) break;
            record.cursor = batch[i].at;
            // Parked clockings still move the cursor past them and are kept in the parking with
            // the receiver's reason.
            if (o.kind == delivery::OutcomeKind::Parked) {
                record.parked.push_back({RefOf(batch[i]), o.reason});
                ++result.parked;
            } else {
                ++result.delivered;
            }
        }
        record.error = sent.retryReason;
        record.at = c.now();
        c.store.RecordPush(record);
        cursor.at = record.cursor;
        if (!sent.retryReason.empty()) {
            result.error = sent.retryReason;
            return result;
        }
    }
}

PushResult RetryParked(const PushContext& c, const std::vector<std::string>& ids) {
    const std::string& name = c.target.Name();
    PushResult result{name, 0, 0, {}};
    std::vector<store::OutboxClocking> chosen;
    // Each id found is erased here, so what remains names ids the parking lacks. With ids empty
    // every parked clocking is chosen, and the set stays empty.
    std::set<std::string> missing(ids.begin(), ids.end());
    for (store::ParkedClocking& p : c.store.Parked(name))
        if (ids.empty() || missing.erase(p.clocking.clocking.id))
            chosen.push_back(std::move(p.clocking));
    // Retrying parked clockings writes the cursor back unchanged, never moving it.
    const store::OutboxPosition cursor = c.store.PushCursor(name).at;
    const size_t limit = std::max<size_t>(1, c.destination.BatchLimit());
    // Batches are cut from the chosen list: 7 chosen with limit 3 give positions 0-2, 3-5 and 6.
    // The loop ends after a batch whose answer held a Retry.
    for (size_t from = 0; from < chosen.size() && result.error.empty(); from += limit) {
        const std::vector<store::OutboxClocking> batch(
            chosen.begin() + static_cast<std::ptrdiff_t>(from),
            chosen.begin() + static_cast<std::ptrdiff_t>(std::min(chosen.size(), from + limit)));
        const Sent sent = Send(c, batch);
        store::PushRecord record{name, cursor, {}, {}, "", sent.retryReason};
        for (size_t i = 0; i < batch.size(); ++i) {
            const delivery::Outcome& o = sent.outcomes[i];
            if (o.kind == delivery::OutcomeKind::Retry) break;
            if (o.kind == delivery::OutcomeKind::Parked) {
                record.parked.push_back({RefOf(batch[i]), o.reason});
                ++result.parked;
            } else {
                // Taken clockings leave the parking through unparked, and refused ones are written
                // again with the new reason.
                record.unparked.push_back(RefOf(batch[i]));
                ++result.delivered;
            }
        }
        record.at = c.now();
        c.store.RecordPush(record);
        result.error = sent.retryReason;
    }
    // Missing ids are named only when no send failed, since a failure's reason already holds the
    // error.
    if (result.error.empty() && !missing.empty()) {
        std::string list;
        for (const std::string& id : missing) list += (list.empty() ? "" : ", ") + id;
        result.error = "not parked for " + name + ": " + list;
    }
    return result;
}

}  // namespace kelo::collector
