/*
 * Builds the SQL of the stored-counts step and of the sum that reads those counts.
 */
#include "store/StoredCounts.h"

namespace kelo::store {

std::string StoredCountsMigration(const char* byteOrder) {
    // The UPDATE counts the clockings of the downloads already there, so a NULL count later comes
    // only from an older program. NULL rows stay in the partial indexes, since NULL IS DISTINCT
    // FROM 0 is true.
    return std::string(
               "ALTER TABLE downloads ADD COLUMN stored INTEGER;\n"
               "UPDATE downloads SET stored = "
               "(SELECT count(*) FROM clockings WHERE download_id = downloads.id);\n"
               "CREATE INDEX downloads_stored ON downloads(terminal_id, stored, id) "
               "WHERE stored IS DISTINCT FROM 0;\n"
               "CREATE INDEX downloads_push_stored ON downloads(push_sequence, stored, id) "
               "WHERE stored IS DISTINCT FROM 0;\n"
               "CREATE INDEX downloads_outcome ON downloads(terminal_id, outcome, finished") +
           byteOrder + ");\n";
}

std::string StoredClockingsSum(const std::string& alias) {
    // The inner coalesce counts a download's clockings when its stored count is NULL. The outer
    // one gives 0 where a sum over no rows would give NULL.
    return "coalesce(sum(coalesce(" + alias +
           ".stored, (SELECT count(*) FROM clockings WHERE download_id = " + alias + ".id))), 0)";
}

}  // namespace kelo::store
