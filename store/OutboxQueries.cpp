#include "store/OutboxQueries.h"

#include "store/StoredCounts.h"

namespace kelo::store {

namespace {

// Where in push order, when it was stored, then the clocking as every
// reader of the store reads it.
constexpr int kColumnCount = 2 + kClockingColumnCount;

}  // namespace

OutboxQueries OutboxQueriesIn(const SqlDialect& d) {
    auto p = [&d](int n) { return d.parameter + std::to_string(n); };
    // Past (?1, ?2) in push order, through the push sequence's index.
    const std::string afterCursor = std::string("FROM downloads d ") + d.joinInOrder +
                                    " clockings c ON c.download_id = d.id "
                                    "JOIN terminals t ON t.id = d.terminal_id "
                                    "WHERE d.push_sequence >= " +
                                    p(1) + " AND (d.push_sequence > " + p(1) + " OR c.position > " +
                                    p(2) + ") ";
    const std::string inOrder = "ORDER BY d.push_sequence, c.position";
    const std::string columns = "SELECT d.push_sequence, d.finished, " + kClockingSelectList;
    OutboxQueries q;
    q.after = columns + afterCursor + inOrder + " LIMIT " + p(3);
    q.cursor = "SELECT push_sequence, position FROM push_cursors WHERE destination = " + p(1);
    q.advanceCursor =
        "INSERT INTO push_cursors AS p (destination, push_sequence, position) VALUES (" + p(1) +
        ", " + p(2) + ", " + p(3) +
        ") ON CONFLICT (destination) DO UPDATE SET push_sequence = excluded.push_sequence, "
        "position = excluded.position "
        "WHERE (excluded.push_sequence, excluded.position) > (p.push_sequence, p.position)";
    q.park =
        "INSERT INTO push_parked (destination, download_id, position, reason, parked_at) "
        "VALUES (" +
        p(1) + ", " + p(2) + ", " + p(3) + ", " + p(4) + ", " + p(5) +
        ") ON CONFLICT (destination, download_id, position) "
        "DO UPDATE SET reason = excluded.reason, parked_at = excluded.parked_at";
    q.unpark = "DELETE FROM push_parked WHERE destination = " + p(1) +
               " AND download_id = " + p(2) + " AND position = " + p(3);
    q.succeeded = "UPDATE push_cursors SET last_success = " + p(1) +
                  ", failures = 0 WHERE destination = " + p(2);
    q.failed = "UPDATE push_cursors SET last_error_at = " + p(1) + ", last_error = " + p(2) +
               ", failures = failures + 1 WHERE destination = " + p(3);
    q.parked = columns +
               std::string(
                   ", p.reason, p.parked_at FROM push_parked p "
                   "JOIN downloads d ON d.id = p.download_id "
                   "JOIN clockings c ON c.download_id = p.download_id "
                   "AND c.position = p.position "
                   "JOIN terminals t ON t.id = d.terminal_id WHERE p.destination = ") +
               p(1) + " " + inOrder;
    q.status =
        "SELECT push_sequence, position, coalesce(last_success, ''), coalesce(last_error_at, ''), "
        "coalesce(last_error, ''), failures FROM push_cursors WHERE destination = " +
        p(1);
    // Counted from the downloads' own counts (StoredCounts.h) past the
    // cursor's download, and the clockings of that download past its
    // position: a destination never pushed to has the whole store pending.
    q.pending =
        "SELECT (SELECT " + StoredClockingsSum("x") + " FROM downloads x WHERE x.push_sequence > " +
        p(1) + " AND x.stored IS DISTINCT FROM 0) + (SELECT count(*) FROM downloads x " +
        d.joinInOrder + " clockings c ON c.download_id = x.id WHERE x.push_sequence = " + p(1) +
        " AND c.position > " + p(2) + "), coalesce((SELECT d.finished " + afterCursor + inOrder +
        " LIMIT 1), '')";
    q.parkedCount = "SELECT count(*) FROM push_parked WHERE destination = " + p(1);
    return q;
}

OutboxClocking OutboxClockingOf(const StoreRows& row) {
    OutboxClocking o;
    o.clocking = ClockingAt(row, 2);
    o.at = {row.Int(0), o.clocking.row.position};
    o.stored = row.Text(1);
    return o;
}

ParkedClocking ParkedClockingOf(const StoreRows& row) {
    return {OutboxClockingOf(row), row.Text(kColumnCount), row.Text(kColumnCount + 1)};
}

void ReadPushCursorRow(const StoreRows& row, PushStatus& status) {
    status.cursor = {row.Int(0), static_cast<int>(row.Int(1))};
    status.lastSuccess = row.Text(2);
    status.lastErrorAt = row.Text(3);
    status.lastError = row.Text(4);
    status.failuresInARow = static_cast<int>(row.Int(5));
}

}  // namespace kelo::store
