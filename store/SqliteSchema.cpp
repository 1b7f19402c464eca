#include "store/SqliteSchema.h"

#include "store/OutboxSchema.h"
#include "store/StoredCounts.h"
#include "store/UserQueries.h"

namespace kelo::store {

namespace {

constexpr std::string_view kTablesMigration = R"sql(
CREATE TABLE terminals (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    line TEXT NOT NULL,
    number INTEGER NOT NULL
);
-- One row per download that reached the store, and per one that failed.
-- epoch: the download since which the terminal has held its records
-- without an erase; the clockings of the downloads from epoch to this one,
-- by download and position, are what the terminal delivered this time.
CREATE TABLE downloads (
    id INTEGER PRIMARY KEY,
    terminal_id INTEGER NOT NULL REFERENCES terminals(id),
    started TEXT NOT NULL,
    finished TEXT NOT NULL,
    time_zone TEXT NOT NULL,
    outcome TEXT NOT NULL CHECK (outcome IN ('ok', 'failed')),
    records INTEGER NOT NULL,
    recognised INTEGER NOT NULL,
    epoch INTEGER NOT NULL,
    clock_drift INTEGER,
    erase_requested TEXT,
    erased INTEGER,
    erase_finished TEXT
);
CREATE INDEX downloads_terminal ON downloads(terminal_id, id);
-- Dates and times as the terminal gave them, and the terminal's wall-clock
-- timestamp with the year resolved (NULL when unreadable).
CREATE TABLE clockings (
    terminal_id INTEGER NOT NULL REFERENCES terminals(id),
    download_id INTEGER NOT NULL REFERENCES downloads(id),
    position INTEGER NOT NULL,
    card TEXT NOT NULL,
    function_key INTEGER NOT NULL,
    terminal_date TEXT NOT NULL,
    terminal_time TEXT NOT NULL,
    timestamp TEXT,
    year_inferred INTEGER NOT NULL,
    possible_repeat INTEGER NOT NULL,
    PRIMARY KEY (download_id, position)
) WITHOUT ROWID;
CREATE INDEX clockings_time ON clockings(timestamp);
CREATE TABLE events (
    id INTEGER PRIMARY KEY,
    terminal_id INTEGER REFERENCES terminals(id),
    at TEXT NOT NULL,
    kind TEXT NOT NULL,
    detail TEXT NOT NULL,
    drift_seconds INTEGER
);
CREATE INDEX events_terminal ON events(terminal_id, kind, id);
)sql";

// Ingest speed. A download's clockings are written only together with
// its row, in the transaction that makes it, so checking two parents
// for every clocking bought nothing and cost an eighth of a commit.
// The b-tree on every clocking's timestamp took a random place per row
// and half the commit. A download's first and last timestamps find the
// downloads that reach into a period at no cost per row; a terminal
// delivers its records in time order, so those are few.
constexpr std::string_view kPeriodColumnsMigration = R"sql(
CREATE TABLE clockings_v2 (
    terminal_id INTEGER NOT NULL,
    download_id INTEGER NOT NULL,
    position INTEGER NOT NULL,
    card TEXT NOT NULL,
    function_key INTEGER NOT NULL,
    terminal_date TEXT NOT NULL,
    terminal_time TEXT NOT NULL,
    timestamp TEXT,
    year_inferred INTEGER NOT NULL,
    possible_repeat INTEGER NOT NULL,
    PRIMARY KEY (download_id, position)
) WITHOUT ROWID;
INSERT INTO clockings_v2 (terminal_id, download_id, position, card, function_key, terminal_date,
    terminal_time, timestamp, year_inferred, possible_repeat)
SELECT terminal_id, download_id, position, card, function_key, terminal_date, terminal_time,
    timestamp, year_inferred, possible_repeat FROM clockings;
DROP TABLE clockings;
ALTER TABLE clockings_v2 RENAME TO clockings;
-- The earliest and latest readable timestamp among the download's clockings;
-- '' when it stored none. NULL: written by a program from before these
-- columns (one still running while a newer one migrated the file), so the
-- period is unknown and the reports read its clockings whatever the period.
ALTER TABLE downloads ADD COLUMN first_clocking TEXT;
ALTER TABLE downloads ADD COLUMN last_clocking TEXT;
UPDATE downloads SET
    first_clocking = coalesce((SELECT min(timestamp) FROM clockings
                               WHERE download_id = downloads.id), ''),
    last_clocking = coalesce((SELECT max(timestamp) FROM clockings
                              WHERE download_id = downloads.id), '');
-- Reports mostly ask for recent days: the downloads that end on or after the
-- first day asked for, with their start at hand to rule out the later ones.
CREATE INDEX downloads_clockings ON downloads(last_clocking, first_clocking);
)sql";

// Who held a card when: the list payroll keeps, replaced whole by
// `kelo people import`. A card is reissued: one card has several
// rows whose periods do not overlap (the import checks that).
constexpr std::string_view kPeopleMigration = R"sql(
CREATE TABLE people (
    card TEXT NOT NULL,
    employee TEXT NOT NULL,
    name TEXT NOT NULL,
    department TEXT NOT NULL,
    valid_from TEXT,  -- yyyy-mm-dd, included; NULL: no start
    valid_to TEXT     -- yyyy-mm-dd, included; NULL: no end
);
CREATE INDEX people_card ON people(card, valid_from);
)sql";

// A person's decisions on possible repeats (Review.h), never updated or
// deleted: the latest row of a clocking counts. `by` is the name given,
// `account` the user who recorded it. The flagged clockings are few: an
// index of them alone costs a commit nothing for the others.
constexpr std::string_view kReviewsMigration = R"sql(
CREATE TABLE reviews (
    id INTEGER PRIMARY KEY,
    download_id INTEGER NOT NULL,
    position INTEGER NOT NULL,
    decision TEXT NOT NULL CHECK (decision IN ('keep', 'drop')),
    decided_by TEXT NOT NULL,
    account TEXT NOT NULL,
    decided_at TEXT NOT NULL,
    FOREIGN KEY (download_id, position) REFERENCES clockings(download_id, position)
);
CREATE INDEX reviews_clocking ON reviews(download_id, position, id);
CREATE INDEX clockings_flagged ON clockings(download_id, position) WHERE possible_repeat;
)sql";

// A period's downloads listed from an index alone, without reading their
// rows (a month of a large site is some 20 000 of them): those that stored
// a readable timestamp, with what their clockings need. The longest span of
// a download bounds the part of that index a period reads (the downloads
// ending after the period's last day and the span). The downloads an older
// program left without a period have an index of their own; the empty ones,
// most of a site's, are in neither.
constexpr std::string_view kPeriodIndexMigration = R"sql(
CREATE INDEX downloads_period
    ON downloads(last_clocking, first_clocking, terminal_id, time_zone, uid, finished)
    WHERE last_clocking <> '';
CREATE INDEX downloads_span
    ON downloads(coalesce(julianday(last_clocking) - julianday(first_clocking), 1e9))
    WHERE last_clocking <> '';
CREATE INDEX downloads_unknown_period ON downloads(id) WHERE last_clocking IS NULL;
DROP INDEX downloads_clockings;
)sql";

}  // namespace

const std::vector<Migration>& SqliteMigrations() {
    static const std::string kUsersMigration = UsersMigration("INTEGER");
    static const std::string kStoredCounts = StoredCountsMigration("");
    static const std::vector<Migration> kMigrations = {
        {1, kTablesMigration},
        {2, kPeriodColumnsMigration},
        {3, kPeopleMigration},
        {4, kReviewsMigration},
        // Clocking ids and the outboxes of the destinations (OutboxSchema.cpp).
        {5, SqliteOutboxMigration()},
        // The web console's users and the audit record (UserQueries.cpp).
        {6, kUsersMigration},
        // The clockings each download stored, for the counts (StoredCounts.h).
        {7, kStoredCounts},
        // Possible repeats pushed once kept (OutboxSchema.cpp).
        {8, SqliteHeldRepeatsMigration()},
        {9, kPeriodIndexMigration},
    };
    return kMigrations;
}

}  // namespace kelo::store
