#include "SqliteClockingsQuery.h"

namespace kelo::store {

std::string SqliteClockingsQuery(const ClockingFilter& f) {
    const bool dated = !f.from.empty() || !f.to.empty();
    std::string sql =
        "SELECT t.name, t.number, c.download_id, c.position, c.card, c.function_key, "
        "c.terminal_date, c.terminal_time, coalesce(c.timestamp, ''), c.year_inferred, "
        "c.possible_repeat, d.time_zone ";
    // With a period, the downloads whose clockings reach into it come first
    // (CROSS JOIN keeps that order) and only their clockings are read.
    sql += dated ? "FROM downloads d CROSS JOIN clockings c ON c.download_id = d.id "
                   "JOIN terminals t ON t.id = c.terminal_id "
                 : "FROM clockings c JOIN terminals t ON t.id = c.terminal_id "
                   "JOIN downloads d ON d.id = c.download_id ";
    std::string where;
    auto add = [&where](const char* condition) {
        where += where.empty() ? "WHERE " : " AND ";
        where += condition;
    };
    // A download's period is NULL when an older program wrote it: its
    // clockings are read whatever the period asked for.
    if (!f.from.empty())
        add("(d.last_clocking >= ?1 OR d.last_clocking IS NULL) AND c.timestamp >= ?1");
    // The upper bound is the day after `to`, so the whole of that day counts.
    if (!f.to.empty())
        add("(d.first_clocking < date(?2, '+1 day') OR d.first_clocking IS NULL) "
            "AND c.timestamp < date(?2, '+1 day')");
    if (!f.terminal.empty()) add("t.name = ?3");
    if (!f.card.empty()) add("c.card = ?4");
    return sql + where + " ORDER BY c.timestamp, t.name, c.download_id, c.position";
}

const char* SqliteStatusQuery() {
    return "SELECT t.id, t.name, t.line, t.number, "
           "(SELECT max(finished) FROM downloads WHERE terminal_id = t.id AND outcome = 'ok'), "
           "(SELECT count(*) FROM downloads d CROSS JOIN clockings c ON c.download_id = d.id "
           " WHERE d.terminal_id = t.id), "
           "(SELECT at FROM events WHERE terminal_id = t.id AND kind = 'failure' "
           " ORDER BY id DESC LIMIT 1), "
           "(SELECT detail FROM events WHERE terminal_id = t.id AND kind = 'failure' "
           " ORDER BY id DESC LIMIT 1), "
           "(SELECT clock_drift FROM downloads WHERE terminal_id = t.id "
           " AND clock_drift IS NOT NULL ORDER BY id DESC LIMIT 1), "
           "(SELECT finished FROM downloads WHERE terminal_id = t.id "
           " AND clock_drift IS NOT NULL ORDER BY id DESC LIMIT 1), "
           "(SELECT count(*) FROM downloads WHERE terminal_id = t.id AND outcome = 'failed' "
           " AND id > coalesce((SELECT max(id) FROM downloads WHERE terminal_id = t.id "
           " AND outcome = 'ok'), 0)) "
           "FROM terminals t ORDER BY t.name";
}

}  // namespace kelo::store
