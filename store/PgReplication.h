#pragma once
// What a replicated PostgreSQL store must know before a terminal is erased:
// that the commit is on a synchronous standby as well as on the primary
// (so a failover cannot lose it), and that the server is still the primary
// that took it. A primary whose timeline is older than one this process has
// seen of its cluster is an old primary back after a failover (restarted,
// or woken from a freeze): what it takes, the cluster no longer has.

#include <cstdint>
#include <string>

#include "store/PgConnection.h"

namespace kelo::store {

struct PgNode {
    bool standby = false;   // in recovery: a hot standby, read-only
    uint32_t timeline = 0;  // a primary's; 0 for a standby
    std::string systemId;   // the cluster's, alike on all its nodes
    std::string replayed;   // a standby's: "0/3000060, last transaction at ..."
};

PgNode ReadNode(PgConnection& db);

// How many standbys must confirm a commit under `synchronousStandbyNames`
// ("ANY 1 (s1, s2)", "FIRST 2 (a, b, c)", "2 (a, b)", "s1, s2"); 0 when
// none is named.
int StandbysToConfirm(const std::string& synchronousStandbyNames);

// Why the last commit on `db` is not known to be on the synchronous
// standbys its server asks for; "" when it is. Asked on the connection that
// committed, right after the commit.
std::string NotConfirmedByStandbys(PgConnection& db);

// Notes that a primary of cluster `systemId` is on `timeline`; the highest
// timeline seen of that cluster by this process, this one included.
uint32_t NoteTimeline(const std::string& systemId, uint32_t timeline);

}  // namespace kelo::store
