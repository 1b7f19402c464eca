#pragma once
// Every store backend the shared tests run against. A backend joins by
// adding its factory here: the exactly-once table and the store's own
// checks then hold it to the same rules.

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SqliteStore.h"
#include "StoreBackend.h"

namespace kelo::store::test {

// A fresh folder, removed with everything in it.
struct ScratchDir {
    ScratchDir() {
        char pattern[] = "/tmp/kelo-store-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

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
