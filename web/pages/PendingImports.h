#pragma once
// People lists uploaded and previewed, waiting for the clerk's "apply":
// kept in the server's memory under a random token for a few minutes, each
// with the store's list as it was at the preview, so that an apply puts in
// exactly what was previewed and is refused when the store's list changed
// in between. Only the user who uploaded a list may apply it, once.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/People.h"
#include "web/Clock.h"

namespace kelo::web {

struct PendingImport {
    std::string user;
    std::string filename;
    std::vector<store::PersonRow> rows;    // the uploaded list
    std::vector<store::PersonRow> stored;  // the store's list at the preview
    int64_t expires = 0;                   // on the clock's seconds
};

class PendingImports {
  public:
    static constexpr int64_t kLifetimeSeconds = 15 * 60;
    static constexpr size_t kMostPending = 64;

    explicit PendingImports(Clock clock) : clock_(std::move(clock)) {}

    // Keeps `import` (its expiry set here); its token. The oldest goes when
    // too many wait.
    std::string Add(PendingImport import);
    // The import under `token` for `user`, while it has not expired.
    std::optional<PendingImport> Find(const std::string& token, const std::string& user);
    void Remove(const std::string& token);

  private:
    void DropExpired(int64_t now);

    Clock clock_;
    std::mutex mutex_;
    std::map<std::string, PendingImport> pending_;
};

}  // namespace kelo::web
