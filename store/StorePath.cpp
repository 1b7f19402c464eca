#include "StorePath.h"

#include <cstdlib>
#include <filesystem>

#include "StoreBackend.h"

namespace kelo::store {

std::string DefaultStorePath() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/share";
    } else {
        base = ".";
    }
    return base + "/kelo/attendance.db";
}

void MakeStoreFolder(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw StoreError(folder.string() + ": " + ec.message());
}

}  // namespace kelo::store
