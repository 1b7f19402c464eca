#include "store/PgSchema.h"

#include "store/OutboxSchema.h"
#include "store/StoredCounts.h"
#include "store/UserQueries.h"

namespace kelo::store {

namespace {

constexpr std::string_view kTablesMigration = R"sql(
CREATE TABLE terminals (
    id bigserial PRIMARY KEY,
    name text NOT NULL UNIQUE,
    line text NOT NULL,
    number integer NOT NULL
);
-- epoch: the download since which the terminal has held its records
-- without an erase (see the SQLite schema).
CREATE TABLE downloads (
    id bigserial PRIMARY KEY,
    terminal_id bigint NOT NULL REFERENCES terminals(id),
    started text NOT NULL,
    finished text NOT NULL,
    time_zone text NOT NULL,
    outcome text NOT NULL CHECK (outcome IN ('ok', 'failed')),
    records integer NOT NULL,
    recognised integer NOT NULL,
    epoch bigint NOT NULL,
    clock_drift integer,
    erase_requested text,
    erased boolean,
    erase_finished text
);
CREATE INDEX downloads_terminal ON downloads(terminal_id, id);
-- Unlike SQLite, no foreign keys here: PostgreSQL checks them row by row,
-- which made a commit of 10 000 clockings four times slower. Clockings are
-- written only with their download's row, in the transaction that makes it.
CREATE TABLE clockings (
    terminal_id bigint NOT NULL,
    download_id bigint NOT NULL,
    position integer NOT NULL,
    card text NOT NULL,
    function_key integer NOT NULL,
    terminal_date text NOT NULL,
    terminal_time text NOT NULL,
    timestamp text,
    year_inferred boolean NOT NULL,
    possible_repeat boolean NOT NULL,
    PRIMARY KEY (download_id, position)
);
-- Clockings arrive nearly in time order: a block range index finds a period
-- for the reports at a fraction of a b-tree's cost per inserted row.
CREATE INDEX clockings_time ON clockings USING brin (timestamp COLLATE "C");
CREATE TABLE events (
    id bigserial PRIMARY KEY,
    terminal_id bigint REFERENCES terminals(id),
    at text NOT NULL,
    kind text NOT NULL,
    detail text NOT NULL,
    drift_seconds integer
);
CREATE INDEX events_terminal ON events(terminal_id, kind, id);
)sql";

// What the terminal gave is kept byte for byte, as SQLite keeps it:
// a card may hold any byte, NUL included (a network peer, or a 7-bit
// line that turned 0x80 into 0x00), which a text column refuses, and
// a refused commit left the terminal unerased for ever. The columns
// hold the UTF-8 the collector makes of the terminal's bytes.
constexpr std::string_view kBytesMigration = R"sql(
ALTER TABLE clockings
    ALTER COLUMN card TYPE bytea USING convert_to(card, 'UTF8'),
    ALTER COLUMN terminal_date TYPE bytea USING convert_to(terminal_date, 'UTF8'),
    ALTER COLUMN terminal_time TYPE bytea USING convert_to(terminal_time, 'UTF8');
)sql";

// Who held a card when (see the SQLite schema). The card is the text
// payroll's list gives, not the terminal's bytes.
constexpr std::string_view kPeopleMigration = R"sql(
CREATE TABLE people (
    card text NOT NULL,
    employee text NOT NULL,
    name text NOT NULL,
    department text NOT NULL,
    valid_from text,
    valid_to text
);
CREATE INDEX people_card ON people(card, valid_from);
)sql";

constexpr std::string_view kReviewsMigration = R"sql(
-- Decisions on possible repeats (see the SQLite schema).
CREATE TABLE reviews (
    id bigserial PRIMARY KEY,
    download_id bigint NOT NULL,
    position integer NOT NULL,
    decision text NOT NULL CHECK (decision IN ('keep', 'drop')),
    decided_by text NOT NULL,
    account text NOT NULL,
    decided_at text NOT NULL,
    FOREIGN KEY (download_id, position) REFERENCES clockings(download_id, position)
);
CREATE INDEX reviews_clocking ON reviews(download_id, position, id);
CREATE INDEX clockings_flagged ON clockings(download_id, position) WHERE possible_repeat;
)sql";

}  // namespace

const std::vector<Migration>& PgMigrations() {
    static const std::string kUsersMigration = UsersMigration("bigserial");
    static const std::string kStoredCounts = StoredCountsMigration(" COLLATE \"C\"");
    static const std::vector<Migration> kMigrations = {
        {1, kTablesMigration},
        {2, kBytesMigration},
        {3, kPeopleMigration},
        {4, kReviewsMigration},
        // Clocking ids and the outboxes of the destinations (OutboxSchema.cpp).
        {5, PgOutboxMigration()},
        // The web console's users and the audit record (UserQueries.cpp).
        {6, kUsersMigration},
        // The clockings each download stored, for the counts (StoredCounts.h).
        {7, kStoredCounts},
        // Possible repeats pushed once kept (OutboxSchema.cpp).
        {8, PgHeldRepeatsMigration()},
    };
    return kMigrations;
}

}  // namespace kelo::store
