#include "SqliteSchema.h"

namespace kelo::store {

const std::vector<Migration>& SqliteMigrations() {
    static const std::vector<Migration> kMigrations = {
        {1, R"sql(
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
)sql"},
    };
    return kMigrations;
}

}  // namespace kelo::store
