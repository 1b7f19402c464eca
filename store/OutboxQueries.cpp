#include "store/OutboxQueries.h"

#include "store/StoredCounts.h"

namespace kelo::store {

namespace {

// Where in push order, when it became deliverable, then the clocking as
// every reader of the store reads it.
constexpr int kColumnCount = 2 + kClockingColumnCount;

// The push order's parts, past the place (?s, ?p): plain clockings through
// the push sequence's index, and the possible repeats kept since they were
// stored, through the keeps' places.
class PushOrder {
  public:
    explicit PushOrder(const SqlDialect& d) : d_(d) {}

    std::string P(int n) const { return d_.parameter + std::to_string(n); }

    std::string PlainPast(int s, int p) const {
        return std::string("FROM downloads d ") + d_.joinInOrder +
               " clockings c ON c.download_id = d.id "
               "JOIN terminals t ON t.id = d.terminal_id "
               "WHERE d.push_sequence >= " +
               P(s) + " AND (d.push_sequence > " + P(s) + " OR c.position > " + P(p) +
               ") AND NOT c.possible_repeat ";
    }

    // A keep's place counts until a drop follows it (a keep after that
    // gives a new one); a clocking stored up to (?rs, ?rp) went with the
    // rest before possible repeats waited (Outbox.h).
    std::string KeptPast(int s, int p, int rs, int rp) const {
        return "FROM reviews r JOIN clockings c ON c.download_id = r.download_id "
               "AND c.position = r.position "
               "JOIN downloads d ON d.id = c.download_id "
               "JOIN terminals t ON t.id = d.terminal_id "
               "WHERE r.push_sequence >= " +
               P(s) + " AND (r.push_sequence > " + P(s) + " OR c.position > " + P(p) +
               ") AND NOT EXISTS (SELECT 1 FROM reviews y WHERE y.download_id = r.download_id "
               "AND y.position = r.position AND y.id > r.id AND y.decision = 'drop') AND " +
               StoredPast(rs, rp) + " ";
    }

    std::string StoredPast(int rs, int rp) const {
        return "(d.push_sequence IS NULL OR d.push_sequence > " + P(rs) +
               " OR (d.push_sequence = " + P(rs) + " AND c.position > " + P(rp) + "))";
    }

  private:
    const SqlDialect& d_;
};

}  // namespace

OutboxQueries OutboxQueriesIn(const SqlDialect& d) {
    const PushOrder order(d);
    auto p = [&order](int n) { return order.P(n); };
    const std::string inOrder = "ORDER BY d.push_sequence, c.position";
    // Each part up to the limit in its own order, then the two merged: the
    // plain part reads no further than the limit, however long the backlog.
    OutboxQueries q;
    q.after = "SELECT * FROM (SELECT d.push_sequence, d.finished, " + kClockingSelectList +
              order.PlainPast(1, 2) + inOrder + " LIMIT " + p(3) +
              ") a UNION ALL SELECT * FROM (SELECT r.push_sequence, r.decided_at, " +
              kClockingSelectList + order.KeptPast(1, 2, 4, 5) + "ORDER BY r.push_sequence LIMIT " +
              p(3) + ") k ORDER BY 1, 6 LIMIT " + p(3);
    q.cursor =
        "SELECT push_sequence, position, repeats_sequence, repeats_position FROM push_cursors "
        "WHERE destination = " +
        p(1);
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
    const std::string parkedClockings =
        "FROM push_parked p JOIN clockings c ON c.download_id = p.download_id "
        "AND c.position = p.position ";
    q.parked = "SELECT d.push_sequence, d.finished, " + kClockingSelectList +
               ", p.reason, p.parked_at " + parkedClockings +
               "JOIN downloads d ON d.id = p.download_id "
               "JOIN terminals t ON t.id = d.terminal_id WHERE p.destination = " +
               p(1) + " AND " + kNotDropped + " " + inOrder;
    q.status =
        "SELECT push_sequence, position, coalesce(last_success, ''), coalesce(last_error_at, ''), "
        "coalesce(last_error, ''), failures, repeats_sequence, repeats_position "
        "FROM push_cursors WHERE destination = " +
        p(1);
    // The plain clockings pending are counted from the downloads' own
    // counts (StoredCounts.h) past the cursor's download, less the possible
    // repeats among them (few, through the index of the flagged ones), and
    // the plain clockings of the cursor's download past its position: a
    // destination never pushed to has the whole store pending, and counting
    // the clockings themselves would read them all on every status.
    q.pending =
        "SELECT (SELECT " + StoredClockingsSum("x") + " FROM downloads x WHERE x.push_sequence > " +
        p(1) + " AND x.stored IS DISTINCT FROM 0) - (SELECT count(*) FROM clockings c " +
        d.joinInOrder + " downloads x ON x.id = c.download_id WHERE c.possible_repeat AND " +
        "x.push_sequence > " + p(1) + ") + (SELECT count(*) FROM downloads x " + d.joinInOrder +
        " clockings c ON c.download_id = x.id WHERE x.push_sequence = " + p(1) +
        " AND c.position > " + p(2) + " AND NOT c.possible_repeat), coalesce((SELECT d.finished " +
        order.PlainPast(1, 2) + inOrder + " LIMIT 1), ''), (SELECT count(*) " +
        order.KeptPast(1, 2, 3, 4) + "), coalesce((SELECT min(r.decided_at) " +
        order.KeptPast(1, 2, 3, 4) + "), '')";
    q.waitingForReview =
        "SELECT count(*) FROM clockings c JOIN downloads d ON d.id = c.download_id "
        "WHERE c.possible_repeat AND NOT EXISTS (SELECT 1 FROM reviews y "
        "WHERE y.download_id = c.download_id AND y.position = c.position) AND " +
        order.StoredPast(1, 2);
    q.parkedCount = "SELECT count(*) " + parkedClockings + "WHERE p.destination = " + p(1) +
                    " AND " + kNotDropped;
    q.latestDecision = "SELECT decision FROM reviews WHERE download_id = " + p(1) +
                       " AND position = " + p(2) + " ORDER BY id DESC LIMIT 1";
    q.nextSequence =
        "SELECT coalesce(max(s), 0) + 1 FROM (SELECT max(push_sequence) AS s FROM downloads "
        "UNION ALL SELECT max(push_sequence) FROM reviews) m";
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
    status.cursor.at = {row.Int(0), static_cast<int>(row.Int(1))};
    status.lastSuccess = row.Text(2);
    status.lastErrorAt = row.Text(3);
    status.lastError = row.Text(4);
    status.failuresInARow = static_cast<int>(row.Int(5));
    status.cursor.repeatsSentTo = {row.Int(6), static_cast<int>(row.Int(7))};
}

void ReadPendingRow(const StoreRows& row, PushStatus& status) {
    status.pending = row.Int(0) + row.Int(2);
    const std::string plain = row.Text(1), kept = row.Text(3);
    status.oldestPending = plain.empty() || (!kept.empty() && kept < plain) ? kept : plain;
}

}  // namespace kelo::store
