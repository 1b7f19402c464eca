#include "store/OutboxSchema.h"

namespace kelo::store {

std::string DerivedDownloadUid(const std::string& alias) {
    return "(CAST(" + alias + ".id AS TEXT) || '.' || replace(replace(replace(" + alias +
           ".finished, '-', ''), ':', ''), 'T', ''))";
}

// uid: the download's id (StableId.h); every download already stored gets
// the derived one, so a store migrated twice from one backup gives the same
// ids. push_sequence: the order downloads were committed in, given under a
// lock at the end of the commit; the downloads already stored are committed,
// so their number serves. NULL: written by a program from before these
// columns; the next commit gives it both.
std::string_view SqliteOutboxMigration() {
    static const std::string kSql = R"sql(
ALTER TABLE downloads ADD COLUMN uid TEXT;
ALTER TABLE downloads ADD COLUMN push_sequence INTEGER;
UPDATE downloads SET uid = )sql" + DerivedDownloadUid("downloads") +
                                    R"sql(, push_sequence = id;
CREATE UNIQUE INDEX downloads_push_sequence ON downloads(push_sequence);
CREATE INDEX downloads_unsequenced ON downloads(id) WHERE push_sequence IS NULL;
-- Per destination: the last clocking handed on (push order: the download's
-- push_sequence, then the position), and how its pushes went.
CREATE TABLE push_cursors (
    destination TEXT PRIMARY KEY,
    push_sequence INTEGER NOT NULL,
    position INTEGER NOT NULL,
    last_success TEXT,
    last_error_at TEXT,
    last_error TEXT,
    failures INTEGER NOT NULL DEFAULT 0
);
-- Clockings a receiver refused on their own account, with its words, until
-- they are sent again.
CREATE TABLE push_parked (
    destination TEXT NOT NULL,
    download_id INTEGER NOT NULL,
    position INTEGER NOT NULL,
    reason TEXT NOT NULL,
    parked_at TEXT NOT NULL,
    PRIMARY KEY (destination, download_id, position)
);
)sql";
    return kSql;
}

std::string_view PgOutboxMigration() {
    static const std::string kSql = R"sql(
ALTER TABLE downloads ADD COLUMN uid text, ADD COLUMN push_sequence bigint;
UPDATE downloads SET uid = )sql" + DerivedDownloadUid("downloads") +
                                    R"sql(, push_sequence = id;
CREATE UNIQUE INDEX downloads_push_sequence ON downloads(push_sequence);
CREATE INDEX downloads_unsequenced ON downloads(id) WHERE push_sequence IS NULL;
CREATE TABLE push_cursors (
    destination text PRIMARY KEY,
    push_sequence bigint NOT NULL,
    position integer NOT NULL,
    last_success text,
    last_error_at text,
    last_error text,
    failures integer NOT NULL DEFAULT 0
);
CREATE TABLE push_parked (
    destination text NOT NULL,
    download_id bigint NOT NULL,
    position integer NOT NULL,
    reason text NOT NULL,
    parked_at text NOT NULL,
    PRIMARY KEY (destination, download_id, position)
);
)sql";
    return kSql;
}

}  // namespace kelo::store
