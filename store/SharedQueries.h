#pragma once
// The queries both backends run alike, each written once beside what its
// rows become, so that a column cannot be added to one and read wrong by the
// other: the records a terminal held at its last download, the columns of a
// stored clocking, the status and the recent downloads. The few words the two
// databases say differently come from a SqlDialect. Each backend's own
// statements (its writes, its claims, the way it finds a period) are in
// SqliteStatements.cpp and PgStatements.cpp.

#include <string>
#include <vector>

#include "store/StoreBackend.h"
#include "store/StoreRows.h"

namespace kelo::store {

struct SqlDialect {
    // The mark of a numbered parameter: '?' for SQLite's "?1", '$' for "$1".
    char parameter;
    // Follows a text to order it byte by byte: SQLite does so anyway, and
    // PostgreSQL follows the database's locale unless told.
    const char* byteOrder;
    // A join read in the order written: SQLite keeps the order of a CROSS
    // JOIN; PostgreSQL chooses the order itself and takes no ON after one.
    const char* joinInOrder;
};

// The terminal's last successful download; ?1 the terminal. Its row gives
// all of HeldRecords but the records.
std::string LastDownloadQuery(const SqlDialect& dialect);
HeldRecords LastDownloadOf(const StoreRows& row);

// The records of the terminal's downloads from ?2 to ?3, in the order the
// terminal gave them; ?1 the terminal.
std::string HeldRunQuery(const SqlDialect& dialect);
TerminalRecord HeldRecordOf(const StoreRows& row);

// The select list of a stored clocking, from clockings c, terminals t and
// downloads d; each backend adds how it finds the clockings of a filter,
// and kNotDropped among its conditions.
extern const std::string kClockingColumns;
extern const char* const kNotDropped;  // not a possible repeat dropped on review
// Of clocking c: flagged as a possible repeat, and not yet kept or dropped.
extern const char* const kStillFlagged;
// Of download `alias`: its id, or the one derived for a download that has
// none yet (StableId.h).
std::string DownloadUid(const std::string& alias);
StoredClocking ClockingOf(const StoreRows& row);
// The same columns without the SELECT, for a query that reads more; they
// begin at its column `first`.
extern const std::string kClockingSelectList;
constexpr int kClockingColumnCount = 13;
StoredClocking ClockingAt(const StoreRows& row, int first);

// A row per terminal, in byte order of the names.
std::string StatusQuery(const SqlDialect& dialect);
TerminalStatus StatusOf(const StoreRows& row);

// The last ?1 successful downloads of every terminal, by name and newest
// first.
std::string RecentDownloadsQuery(const SqlDialect& dialect);
DownloadSummary SummaryOf(const StoreRows& row);

// Who held which card when, by card, then the first day (an open start
// first).
std::string PeopleQuery(const SqlDialect& dialect);
PersonRow PersonOf(const StoreRows& row);
// ?1 card, ?2 employee, ?3 name, ?4 department, ?5 valid from, ?6 valid to
// (NULL for no limit).
std::string InsertPersonStatement(const SqlDialect& dialect);
extern const char* const kDeletePeople;
// Every clocking flagged as a possible repeat, by download and position.
std::string FlaggedQuery();
FlaggedClocking FlaggedOf(const StoreRows& row);
// The download of the flagged clocking whose id is ?1 (its download's
// part) and ?2 (its position); no row when no flagged clocking has it.
std::string FlaggedByIdQuery(const SqlDialect& dialect);

// The queries above as one database says them.
struct SharedQueries {
    std::string lastDownload;
    std::string heldRun;
    std::string status;
    std::string recentDownloads;
    std::string people;
    std::string insertPerson;
    std::string flagged;
    std::string flaggedById;
};
SharedQueries SharedQueriesIn(const SqlDialect& dialect);

template <typename Row>
std::vector<Row> ReadRows(StoreRows& rows, Row (*of)(const StoreRows&)) {
    std::vector<Row> out;
    while (rows.Next()) out.push_back(of(rows));
    return out;
}

}  // namespace kelo::store
