// The SQLite store's outboxes (Outbox.h) and the push sequence its commits
// give.

#include "store/SqliteStatement.h"
#include "store/SqliteStatements.h"
#include "store/SqliteStore.h"
#include "store/SqliteTransaction.h"
#include "store/StableId.h"

namespace kelo::store {

// Gives every download that still lacks a push sequence the download `download` and one new uid.
// The ids are read first, in their own scope, so the reading statement is closed before any update
// runs.
void SqliteStore::SequenceDownloads(int64_t download) {
    std::vector<int64_t> ids;
    {
        SqliteStatement unsequenced(db_, sqlite::kUnsequencedDownloads);
        while (unsequenced.Next()) ids.push_back(unsequenced.Int(0));
    }
    // One uid is made per call and shared by every download sequenced in it.
    const std::string uid = NewDownloadUid();
    for (int64_t id : ids)
        SqliteStatement(db_, sqlite::SequenceDownload())
            .Bind(1, id)
            .Bind(2, download)
            .Bind(3, uid)
            .Run();
}

// Returns no place when the clocking's latest review decision is "keep". When there is no
// decision, or any other decision, it returns the next sequence value.
std::optional<int64_t> SqliteStore::PlaceOfKeep(int64_t download, int position) {
    const OutboxQueries& q = sqlite::Outbox();
    SqliteStatement latest(db_, q.latestDecision);
    latest.Bind(1, download).Bind(2, int64_t{position});
    if (latest.Next() && latest.Text(0) == "keep") return std::nullopt;
    SqliteStatement next(db_, q.nextSequence);
    next.Next();
    return next.Int(0);
}

std::vector<OutboxClocking> SqliteStore::ClockingsAfter(const OutboxCursor& after, size_t limit) {
    SqliteStatement s(db_, sqlite::Outbox().after);
    // Both cursor positions are bound: ?1 and ?2 give where pushing stands, ?4 and ?5 how far
    // repeats were sent, and ?3 the batch limit.
    s.Bind(1, after.at.sequence)
        .Bind(2, int64_t{after.at.position})
        .Bind(3, static_cast<int64_t>(limit))
        .Bind(4, after.repeatsSentTo.sequence)
        .Bind(5, int64_t{after.repeatsSentTo.position});
    return ReadRows(s, OutboxClockingOf);
}

OutboxCursor SqliteStore::PushCursor(const std::string& destination) {
    SqliteStatement s(db_, sqlite::Outbox().cursor);
    s.Bind(1, destination);
    // When the destination has no cursor row, a default OutboxCursor is returned.
    if (!s.Next()) return {};
    // Columns 0 and 1 are the push position; columns 2 and 3 are the repeats position.
    return {{s.Int(0), static_cast<int>(s.Int(1))}, {s.Int(2), static_cast<int>(s.Int(3))}};
}

void SqliteStore::RecordPush(const PushRecord& r) {
    const OutboxQueries& q = sqlite::Outbox();
    // The cursor advance, the parks, the unparks and the outcome are written inside one
    // transaction, which Commit closes only after every statement has run.
    SqliteTransaction t(db_);
    SqliteStatement(db_, q.advanceCursor)
        .Bind(1, r.destination)
        .Bind(2, r.cursor.sequence)
        .Bind(3, int64_t{r.cursor.position})
        .Run();
    for (const auto& [ref, reason] : r.parked)
        SqliteStatement(db_, q.park)
            .Bind(1, r.destination)
            .Bind(2, ref.download)
            .Bind(3, int64_t{ref.position})
            .Bind(4, reason)
            .Bind(5, r.at)
            .Run();
    for (const ClockingRef& ref : r.unparked)
        SqliteStatement(db_, q.unpark)
            .Bind(1, r.destination)
            .Bind(2, ref.download)
            .Bind(3, int64_t{ref.position})
            .Run();
    // An empty error records a success; otherwise the error text is stored as a failure.
    if (r.error.empty())
        SqliteStatement(db_, q.succeeded).Bind(1, r.at).Bind(2, r.destination).Run();
    else
        SqliteStatement(db_, q.failed).Bind(1, r.at).Bind(2, r.error).Bind(3, r.destination).Run();
    t.Commit();
}

std::vector<ParkedClocking> SqliteStore::Parked(const std::string& destination) {
    SqliteStatement s(db_, sqlite::Outbox().parked);
    s.Bind(1, destination);
    return ReadRows(s, ParkedClockingOf);
}

PushStatus SqliteStore::PushStatusOf(const std::string& destination) {
    const OutboxQueries& q = sqlite::Outbox();
    PushStatus status;
    status.destination = destination;
    {
        SqliteStatement s(db_, q.status);
        s.Bind(1, destination);
        if (s.Next()) ReadPushCursorRow(s, status);
    }
    // This reference is taken after the cursor row has been read, so the pending and waiting
    // counts use the stored positions, or zero ones when no cursor exists.
    const OutboxPosition& repeats = status.cursor.repeatsSentTo;
    {
        SqliteStatement s(db_, q.pending);
        s.Bind(1, status.cursor.at.sequence)
            .Bind(2, int64_t{status.cursor.at.position})
            .Bind(3, repeats.sequence)
            .Bind(4, int64_t{repeats.position});
        if (s.Next()) ReadPendingRow(s, status);
    }
    {
        SqliteStatement s(db_, q.waitingForReview);
        s.Bind(1, repeats.sequence).Bind(2, int64_t{repeats.position});
        if (s.Next()) status.waitingForReview = s.Int(0);
    }
    SqliteStatement s(db_, q.parkedCount);
    s.Bind(1, destination);
    if (s.Next()) status.parked = s.Int(0);
    return status;
}

}  // namespace kelo::store
