/*
 * Finds the default store path from the environment and makes the store file's folders one level
 * at a time, private for the default's own folder.
 */
#include "store/StorePath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "store/StoreBackend.h"

namespace kelo::store {

namespace {

std::string DataHome() {
    // An empty variable counts as unset. With neither variable set, the default becomes
    // "./kelo/attendance.db".
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share";
    return ".";
}

}  // namespace

std::string DefaultStorePath() {
    return DataHome() + "/kelo/attendance.db";
}

void MakeStoreFolder(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) return;
    // The user's own data folders are private; a site's folder is open to
    // the group that reads the reports.
    const std::filesystem::path own = std::filesystem::path(DefaultStorePath()).parent_path();
    const mode_t mode = folder == own ? 0700 : 0750;
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        // Each prefix of the folder is tried in turn: "/srv" and then "/srv/kelo" for
        // "/srv/kelo/a.db". A failure is passed over when a folder already stands there. errno is
        // kept before is_directory can change it.
        if (mkdir(made.c_str(), mode) == 0) continue;
        const int error = errno;
        std::error_code ec;
        if (!std::filesystem::is_directory(made, ec))
            throw StoreError(made.string() + ": " +
                             (error == EEXIST ? "not a folder" : std::strerror(error)));
    }
}

}  // namespace kelo::store
