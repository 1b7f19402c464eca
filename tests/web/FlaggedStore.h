#pragma once
// A small site with possible repeats to review, for the page tests and the
// browser tests (kelo_web_fixture): cards 7 and 8 in on the 3rd of March
// 2025 at the door; the next download, after an erase whose outcome was
// unknown and without the clock's time, stores them again, flagged as
// possible repeats, and card 7's out at 16:00. Card 7 is Ann's (Gate), card
// 8 Bob's (Yard).

#include <string>
#include <vector>

#include "store/ExactlyOnce.h"
#include "store/StoreBackend.h"

namespace kelo::web::test {

// The flagged clockings' stable IDs, in the store's order.
inline std::vector<std::string> MakeFlaggedStore(store::StoreBackend& store) {
    store.ReplacePeople({{"7", "0007", "Ann <Example>", "Gate", "", ""},
                         {"8", "0008", "Bob Example", "Yard", "", ""}});
    const int64_t t = store.EnsureTerminal({"door", "/dev/ttyS0", 1});
    const std::vector<store::TerminalRecord> held = {{"7", 1, "2025/03/03", "08:00"},
                                                     {"8", 1, "2025/03/03", "08:05"}};
    const int64_t first =
        store::Ingest(store, t, held,
                      {"2025-03-03T09:00:00", "2025-03-03T09:00:05", "UTC", {2025, 3, 3}, 0})
            .download;
    store.RecordEraseIntent(first, "2025-03-03T09:00:06");
    std::vector<store::TerminalRecord> next = held;
    next.push_back({"7", 2, "2025/03/03", "16:00"});
    store::Ingest(
        store, t, next,
        {"2025-03-03T17:00:00", "2025-03-03T17:00:05", "UTC", {2025, 3, 3}, std::nullopt});
    std::vector<std::string> ids;
    for (const store::FlaggedClocking& f : store.Flagged()) ids.push_back(f.clocking.id);
    return ids;
}

}  // namespace kelo::web::test
