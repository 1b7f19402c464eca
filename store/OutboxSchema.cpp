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

// reviews.push_sequence: the place in the push order a keep gave the
// clocking when it was not already to be pushed (no decision yet, or
// dropped), drawn from the downloads' sequence. The clockings kept before
// this step get places after every download, in the order kept.
// push_cursors.repeats_*: the cursor as it was here; every clocking up to it,
// possible repeats included, was pushed then, so a kept one from there is
// not sent again. Cursors begun later have {0, 0}.
std::string_view SqliteHeldRepeatsMigration() {
    static const std::string kSql = R"sql(
ALTER TABLE reviews ADD COLUMN push_sequence INTEGER;
CREATE UNIQUE INDEX reviews_push_sequence ON reviews(push_sequence)
    WHERE push_sequence IS NOT NULL;
ALTER TABLE push_cursors ADD COLUMN repeats_sequence INTEGER NOT NULL DEFAULT 0;
ALTER TABLE push_cursors ADD COLUMN repeats_position INTEGER NOT NULL DEFAULT 0;
UPDATE push_cursors SET repeats_sequence = push_sequence, repeats_position = position;
UPDATE reviews SET push_sequence = (SELECT coalesce(max(push_sequence), 0) FROM downloads) +
    (SELECT count(*) FROM reviews x WHERE x.id <= reviews.id AND x.decision = 'keep'
     AND x.id = (SELECT max(y.id) FROM reviews y
                 WHERE y.download_id = x.download_id AND y.position = x.position))
WHERE decision = 'keep' AND id = (SELECT max(y.id) FROM reviews y
    WHERE y.download_id = reviews.download_id AND y.position = reviews.position);
)sql";
    return kSql;
}

std::string_view PgHeldRepeatsMigration() {
    static const std::string kSql = R"sql(
ALTER TABLE reviews ADD COLUMN push_sequence bigint;
CREATE UNIQUE INDEX reviews_push_sequence ON reviews(push_sequence)
    WHERE push_sequence IS NOT NULL;
ALTER TABLE push_cursors ADD COLUMN repeats_sequence bigint NOT NULL DEFAULT 0,
    ADD COLUMN repeats_position integer NOT NULL DEFAULT 0;
UPDATE push_cursors SET repeats_sequence = push_sequence, repeats_position = position;
UPDATE reviews r SET push_sequence = b.base + k.rank
FROM (SELECT coalesce(max(push_sequence), 0) AS base FROM downloads) b,
     (SELECT id, row_number() OVER (ORDER BY id) AS rank FROM reviews x
      WHERE decision = 'keep' AND id = (SELECT max(y.id) FROM reviews y
          WHERE y.download_id = x.download_id AND y.position = x.position)) k
WHERE r.id = k.id;
)sql";
    return kSql;
}

}  // namespace kelo::store
