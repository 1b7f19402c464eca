#pragma once
// Every store backend the shared tests run against. A backend joins by
// adding its factory here: the exactly-once table and the store's own
// checks then hold it to the same rules.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SqliteStore.h"
#include "StoreBackend.h"
#include "TempDir.h"

namespace kelo::store::test {

using ScratchDir = kelo::test::TempDir;

struct BackendFactory {
    std::string name;
    // A new, empty store whose files (if any) go in `folder`.
    std::function<std::unique_ptr<StoreBackend>(const std::string& folder)> make;
};

inline std::vector<BackendFactory> AllBackends() {
    return {
        {"SqliteFile",
         [](const std::string& folder) {
             return std::make_unique<SqliteStore>(folder + "/attendance.db");
         }},
        {"SqliteMemory",
         [](const std::string&) { return std::make_unique<SqliteStore>(":memory:"); }},
    };
}

}  // namespace kelo::store::test
