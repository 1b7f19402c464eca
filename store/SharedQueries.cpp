#include "store/SharedQueries.h"

#include "store/OutboxSchema.h"
#include "store/StableId.h"
#include "store/StoredCounts.h"

namespace kelo::store {

namespace {

std::string Parameter(const SqlDialect& d, int n) {
    return d.parameter + std::to_string(n);
}

EraseOutcome OutcomeOf(bool requested, const std::optional<bool>& erased) {
    if (erased) return *erased ? EraseOutcome::Erased : EraseOutcome::NotErased;
    return requested ? EraseOutcome::Unknown : EraseOutcome::NotAsked;
}

}  // namespace

std::string LastDownloadQuery(const SqlDialect& d) {
    return "SELECT id, epoch, erase_requested IS NOT NULL, erased, finished, clock_drift, "
           "records, coalesce(erase_requested, '') FROM downloads WHERE terminal_id = " +
           Parameter(d, 1) + " AND outcome = 'ok' ORDER BY id DESC LIMIT 1";
}

HeldRecords LastDownloadOf(const StoreRows& row) {
    HeldRecords held;
    held.download = row.Int(0);
    held.epoch = row.Int(1);
    held.erase = OutcomeOf(row.Bool(2), row.OptionalBool(3));
    held.finished = row.Text(4);
    held.driftSeconds = row.OptionalInt(5);
    held.eraseRequested = row.Text(7);
    // The last download delivered the whole run.
    if (held.erase != EraseOutcome::Erased) held.records.reserve(static_cast<size_t>(row.Int(6)));
    return held;
}

// Through this terminal's downloads: those of the others in between are
// never read.
std::string HeldRunQuery(const SqlDialect& d) {
    return std::string(
               "SELECT c.card, c.function_key, c.terminal_date, c.terminal_time "
               "FROM downloads d ") +
           d.joinInOrder +
           " clockings c ON c.download_id = d.id WHERE d.terminal_id = " + Parameter(d, 1) +
           " AND d.id BETWEEN " + Parameter(d, 2) + " AND " + Parameter(d, 3) +
           " ORDER BY d.id, c.position";
}

TerminalRecord HeldRecordOf(const StoreRows& row) {
    return {row.Bytes(0), static_cast<int>(row.Int(1)), row.Bytes(2), row.Bytes(3)};
}

// The latest decision on clocking c; asked of flagged ones only (a CASE
// evaluates its branch only when taken), which are few.
#define KELO_LATEST_DECISION                                               \
    "(SELECT decision FROM reviews r WHERE r.download_id = c.download_id " \
    "AND r.position = c.position ORDER BY r.id DESC LIMIT 1)"

// A possible repeat that was kept is a plain clocking. The download's id,
// or the one derived for a download that has none yet (StableId.h), is
// the clocking's id with its position.
const char* const kStillFlagged =
    "CASE WHEN c.possible_repeat THEN " KELO_LATEST_DECISION " IS NULL ELSE false END";
const std::string kClockingSelectList =
    std::string(
        "t.name, t.number, c.download_id, c.position, c.card, c.function_key, "
        "c.terminal_date, c.terminal_time, coalesce(c.timestamp, ''), c.year_inferred, ") +
    kStillFlagged + ", d.time_zone, " + DownloadUid("d") + " ";
const std::string kClockingColumns = "SELECT " + kClockingSelectList;

const char* const kNotDropped = "CASE WHEN c.possible_repeat THEN coalesce(" KELO_LATEST_DECISION
                                ", '') <> 'drop' ELSE true END";
#undef KELO_LATEST_DECISION

std::string DownloadUid(const std::string& alias) {
    return "coalesce(" + alias + ".uid, " + DerivedDownloadUid(alias) + ")";
}

StoredClocking ClockingAt(const StoreRows& row, int first) {
    auto at = [first](int column) { return first + column; };
    StoredClocking c;
    c.terminal = row.Text(at(0));
    c.terminalNumber = static_cast<int>(row.Int(at(1)));
    c.download = row.Int(at(2));
    c.row.position = static_cast<int>(row.Int(at(3)));
    c.row.record = {row.Bytes(at(4)), static_cast<int>(row.Int(at(5))), row.Bytes(at(6)),
                    row.Bytes(at(7))};
    c.row.timestamp = row.Text(at(8));
    c.row.yearInferred = row.Bool(at(9));
    c.row.possibleRepeat = row.Bool(at(10));
    c.timeZone = row.Text(at(11));
    c.id = StableClockingId(row.Text(at(12)), c.row.position);
    return c;
}

StoredClocking ClockingOf(const StoreRows& row) {
    return ClockingAt(row, 0);
}

// A terminal's clockings are counted from its downloads' own counts
// (StoredCounts.h), less its possible repeats dropped on review (few, found
// once for all terminals through the index of the flagged ones): counting
// the clockings themselves read the whole table on every view of the status.
// The failures in a row are those after its last good download.
std::string StatusQuery(const SqlDialect& d) {
    const std::string byteOrder = d.byteOrder;
    return "SELECT t.id, t.name, t.line, t.number, "
           "(SELECT max(finished" +
           byteOrder +
           ") FROM downloads WHERE terminal_id = t.id AND outcome = 'ok'), "
           "(SELECT " +
           StoredClockingsSum("x") +
           " FROM downloads x WHERE x.terminal_id = t.id AND x.stored IS DISTINCT FROM 0) "
           "- coalesce(dropped.n, 0), "
           "(SELECT at FROM events WHERE terminal_id = t.id AND kind = 'failure' "
           " ORDER BY id DESC LIMIT 1), "
           "(SELECT detail FROM events WHERE terminal_id = t.id AND kind = 'failure' "
           " ORDER BY id DESC LIMIT 1), "
           "(SELECT clock_drift FROM downloads WHERE terminal_id = t.id "
           " AND clock_drift IS NOT NULL ORDER BY id DESC LIMIT 1), "
           "(SELECT finished FROM downloads WHERE terminal_id = t.id "
           " AND clock_drift IS NOT NULL ORDER BY id DESC LIMIT 1), "
           "(SELECT count(*) FROM downloads WHERE terminal_id = t.id AND outcome = 'failed' "
           " AND id > coalesce((SELECT id FROM downloads WHERE terminal_id = t.id "
           " AND outcome = 'ok' ORDER BY id DESC LIMIT 1), 0)) "
           "FROM terminals t LEFT JOIN (SELECT c.terminal_id AS terminal, count(*) AS n "
           "FROM clockings c WHERE c.possible_repeat AND NOT (" +
           std::string(kNotDropped) +
           ") GROUP BY c.terminal_id) dropped ON dropped.terminal = t.id "
           "ORDER BY t.name" +
           byteOrder;
}

TerminalStatus StatusOf(const StoreRows& row) {
    TerminalStatus t;
    t.key = {row.Text(1), row.Text(2), static_cast<int>(row.Int(3))};
    t.lastDownload = row.Text(4);
    t.clockings = row.Int(5);
    t.lastFailureAt = row.Text(6);
    t.lastFailure = row.Text(7);
    t.lastDrift = row.OptionalInt(8);
    t.lastDriftAt = row.Text(9);
    t.failuresInARow = static_cast<int>(row.Int(10));
    return t;
}

// Terminal by terminal, each one's newest downloads through its index: a
// condition on every download would be asked of the year's hundreds of
// thousands of rows (one every 15 minutes per terminal).
std::string RecentDownloadsQuery(const SqlDialect& d) {
    return std::string(
               "SELECT d.id, t.name, d.finished, d.records, "
               "(SELECT count(*) FROM clockings WHERE download_id = d.id), "
               "(SELECT count(*) FROM clockings WHERE download_id = d.id AND possible_repeat), "
               "d.erase_requested IS NOT NULL, d.erased "
               "FROM terminals t CROSS JOIN downloads d "
               "WHERE d.id IN (SELECT id FROM downloads x "
               " WHERE x.terminal_id = t.id AND x.outcome = 'ok' "
               " ORDER BY id DESC LIMIT ") +
           Parameter(d, 1) + ") ORDER BY t.name" + d.byteOrder + ", d.id DESC";
}

DownloadSummary SummaryOf(const StoreRows& row) {
    DownloadSummary d;
    d.id = row.Int(0);
    d.terminal = row.Text(1);
    d.finished = row.Text(2);
    d.delivered = static_cast<int>(row.Int(3));
    d.stored = static_cast<int>(row.Int(4));
    d.possibleRepeats = static_cast<int>(row.Int(5));
    d.erase = OutcomeOf(row.Bool(6), row.OptionalBool(7));
    return d;
}

std::string PeopleQuery(const SqlDialect& d) {
    const std::string byteOrder = d.byteOrder;
    return "SELECT card, employee, name, department, coalesce(valid_from, ''), "
           "coalesce(valid_to, '') FROM people ORDER BY card" +
           byteOrder + ", coalesce(valid_from, '')" + byteOrder + ", employee" + byteOrder;
}

PersonRow PersonOf(const StoreRows& row) {
    return {row.Text(0), row.Text(1), row.Text(2), row.Text(3), row.Text(4), row.Text(5)};
}

std::string InsertPersonStatement(const SqlDialect& d) {
    std::string sql =
        "INSERT INTO people(card, employee, name, department, valid_from, valid_to) VALUES (";
    for (int n = 1; n <= 6; ++n) sql += Parameter(d, n) + (n < 6 ? ", " : ")");
    return sql;
}

const char* const kDeletePeople = "DELETE FROM people";

// The held download is the terminal's last good one before.
std::string FlaggedQuery() {
    return std::string(kClockingColumns) +
           ", d.finished, d.clock_drift, h.id, coalesce(h.erase_requested, ''), h.clock_drift, "
           "r.decision, r.decided_by, r.account, r.decided_at "
           "FROM clockings c JOIN downloads d ON d.id = c.download_id "
           "JOIN terminals t ON t.id = d.terminal_id "
           "LEFT JOIN downloads h ON h.id = (SELECT max(x.id) FROM downloads x "
           " WHERE x.terminal_id = d.terminal_id AND x.outcome = 'ok' AND x.id < d.id) "
           "LEFT JOIN reviews r ON r.id = (SELECT max(y.id) FROM reviews y "
           " WHERE y.download_id = c.download_id AND y.position = c.position) "
           "WHERE c.possible_repeat ORDER BY c.download_id, c.position";
}

FlaggedClocking FlaggedOf(const StoreRows& row) {
    // The held download's figures and the latest decision follow the clocking.
    auto at = [](int column) { return kClockingColumnCount + column; };
    FlaggedClocking f;
    f.clocking = ClockingOf(row);
    f.clocking.row.possibleRepeat = true;
    f.finished = row.Text(at(0));
    f.driftAfter = row.OptionalInt(at(1));
    f.heldDownload = row.IsNull(at(2)) ? 0 : row.Int(at(2));
    f.eraseRequested = row.Text(at(3));
    f.driftBefore = row.OptionalInt(at(4));
    if (!row.IsNull(at(5)))
        f.latest = Review{ParseClockingId(f.clocking.id).value_or(ClockingId{}),
                          ParseReviewDecision(row.Text(at(5))), row.Text(at(6)), row.Text(at(7)),
                          row.Text(at(8))};
    return f;
}

// Through the flagged clockings, which are few and have an index of their
// own: downloads have none by id.
std::string FlaggedByIdQuery(const SqlDialect& d) {
    return "SELECT c.download_id FROM clockings c JOIN downloads d ON d.id = c.download_id "
           "WHERE c.possible_repeat AND c.position = " +
           Parameter(d, 2) + " AND coalesce(d.uid, " + DerivedDownloadUid("d") +
           ") = " + Parameter(d, 1);
}

SharedQueries SharedQueriesIn(const SqlDialect& d) {
    return {LastDownloadQuery(d), HeldRunQuery(d),          StatusQuery(d), RecentDownloadsQuery(d),
            PeopleQuery(d),       InsertPersonStatement(d), FlaggedQuery(), FlaggedByIdQuery(d)};
}

}  // namespace kelo::store
