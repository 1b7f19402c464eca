#pragma once
// A store with clockings to review, for the tests of kelo review, push and
// export: what a clerk sees and the ids export gives them.

#include <sstream>
#include <string>
#include <vector>

#include "CollectRig.h"
#include "store/ExactlyOnce.h"

namespace kelo::cli::test {

// A store whose second download stored its first two records again,
// flagged (the clock was not read then); the second download's number.
inline int64_t FlaggedStore(const std::string& where) {
    auto store = store::OpenStore(where);
    const int64_t t = store->EnsureTerminal({"door", "/dev/ttyS0", 1});
    const std::vector<store::TerminalRecord> held = {{"7", 0, "2025/03/01", "08:00"},
                                                     {"8", 1, "2025/03/01", "16:01"}};
    const int64_t first =
        store::Ingest(*store, t, held,
                      {"2025-03-01T17:00:00", "2025-03-01T17:00:05", "UTC", {2025, 3, 1}, 0})
            .download;
    store->RecordEraseIntent(first, "2025-03-01T17:00:06");
    std::vector<store::TerminalRecord> next = held;
    next.push_back({"9", 0, "2025/03/02", "07:30"});
    return store::Ingest(
               *store, t, next,
               {"2025-03-02T08:00:00", "2025-03-02T08:00:05", "UTC", {2025, 3, 2}, std::nullopt})
        .download;
}

// The ids export gives the clockings of the store's second download, by
// position (1-based; [0] unused): the ids a clerk copies from an export.
inline std::vector<std::string> ExportedIds(const std::string& where) {
    const Outcome exported = Kelo({"export", "--format", "json", "--store", where});
    EXPECT_EQ(exported.status, 0) << exported.err;
    std::vector<std::string> ids(4);
    std::istringstream lines(exported.out);
    for (std::string line; std::getline(lines, line);) {
        const json j = json::parse(line);
        const std::string id = j["id"];
        const int position = std::stoi(id.substr(id.rfind('-') + 1));
        // The first download's clockings have positions 1 and 2 too.
        if (j["timestamp"] == "2025-03-02T07:30:00" || j["possible_repeat"] == true)
            ids.at(static_cast<size_t>(position)) = id;
    }
    return ids;
}

}  // namespace kelo::cli::test
