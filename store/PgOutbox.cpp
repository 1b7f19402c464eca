// The PostgreSQL store's outboxes (Outbox.h) and the push sequence its
// commits give.

#include "store/PgConnection.h"
#include "store/PgParams.h"
#include "store/PgRows.h"
#include "store/PgStatements.h"
#include "store/PgStore.h"
#include "store/PgTransaction.h"
#include "store/StableId.h"

namespace kelo::store {

// Runs pg::kSequenceLock before the numbering statement, as PlaceOfKeep does before drawing a
// keep's place. The statement gets the download's id and a fresh uid from NewDownloadUid.
void PgStore::SequenceDownloads(int64_t download) {
    db_->Run(pg::kSequenceLock);
    db_->Run(pg::SequenceDownloads().c_str(), {IntParam(download), NewDownloadUid()});
}

// If the latest decision on this clocking is already a keep, no new place is given, so keeping
// twice does not move it. Any other latest decision, or none, draws the next number under the
// lock.
std::optional<int64_t> PgStore::PlaceOfKeep(int64_t download, int position) {
    const OutboxQueries& q = pg::Outbox();
    PgResult latest = db_->Run(q.latestDecision.c_str(), {IntParam(download), IntParam(position)});
    if (latest.Rows() > 0 && latest.Text(0, 0) == "keep") return std::nullopt;
    // In commit order with the downloads' (SequenceDownloads).
    db_->Run(pg::kSequenceLock);
    return db_->Run(q.nextSequence.c_str()).Int(0, 0);
}

// The five parameters follow the statement's numbering: the cursor's sequence and position, the
// row limit, then the mark up to which repeats were already sent.
std::vector<OutboxClocking> PgStore::ClockingsAfter(const OutboxCursor& after, size_t limit) {
    PgRows rows(
        db_->Run(pg::Outbox().after.c_str(),
                 {IntParam(after.at.sequence), IntParam(after.at.position),
                  IntParam(static_cast<int64_t>(limit)), IntParam(after.repeatsSentTo.sequence),
                  IntParam(after.repeatsSentTo.position)}));
    return ReadRows(rows, OutboxClockingOf);
}

// A destination with no cursor row starts from a default OutboxCursor. Otherwise columns 0 and 1
// are how far it has gone, and 2 and 3 are its repeats mark.
OutboxCursor PgStore::PushCursor(const std::string& destination) {
    PgResult s = db_->Run(pg::Outbox().cursor.c_str(), {destination});
    if (s.Rows() == 0) return {};
    return {{s.Int(0, 0), static_cast<int>(s.Int(0, 1))},
            {s.Int(0, 2), static_cast<int>(s.Int(0, 3))}};
}

void PgStore::RecordPush(const PushRecord& r) {
    const OutboxQueries& q = pg::Outbox();
    // Advancing the cursor, parking, unparking and the outcome share one PgTransaction; Commit is
    // reached only if every statement ran without a StoreError.
    PgTransaction t(*db_);
    db_->Run(q.advanceCursor.c_str(),
             {r.destination, IntParam(r.cursor.sequence), IntParam(r.cursor.position)});
    for (const auto& [ref, reason] : r.parked)
        db_->Run(q.park.c_str(),
                 {r.destination, IntParam(ref.download), IntParam(ref.position), reason, r.at});
    for (const ClockingRef& ref : r.unparked)
        db_->Run(q.unpark.c_str(), {r.destination, IntParam(ref.download), IntParam(ref.position)});
    // An empty error records a success; either way r.at is the time stored.
    if (r.error.empty())
        db_->Run(q.succeeded.c_str(), {r.at, r.destination});
    else
        db_->Run(q.failed.c_str(), {r.at, r.error, r.destination});
    t.Commit();
}

std::vector<ParkedClocking> PgStore::Parked(const std::string& destination) {
    PgRows rows(db_->Run(pg::Outbox().parked.c_str(), {destination}));
    return ReadRows(rows, ParkedClockingOf);
}

PushStatus PgStore::PushStatusOf(const std::string& destination) {
    const OutboxQueries& q = pg::Outbox();
    PushStatus status;
    status.destination = destination;
    PgRows cursor(db_->Run(q.status.c_str(), {destination}));
    if (cursor.Next()) ReadPushCursorRow(cursor, status);
    const OutboxPosition& repeats = status.cursor.repeatsSentTo;
    // The pending and waiting counts are taken against the stored cursor and its repeats mark;
    // with no cursor row, they start from status's defaults.
    PgRows pending(
        db_->Run(q.pending.c_str(),
                 {IntParam(status.cursor.at.sequence), IntParam(status.cursor.at.position),
                  IntParam(repeats.sequence), IntParam(repeats.position)}));
    if (pending.Next()) ReadPendingRow(pending, status);
    status.waitingForReview = db_->Run(q.waitingForReview.c_str(),
                                       {IntParam(repeats.sequence), IntParam(repeats.position)})
                                  .Int(0, 0);
    status.parked = db_->Run(q.parkedCount.c_str(), {destination}).Int(0, 0);
    return status;
}

}  // namespace kelo::store
