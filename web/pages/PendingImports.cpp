/*
 * Keeps previewed imports in a map from token to import, guarded by one mutex. Each call first
 * drops expired entries. Add stamps the expiry and makes room by evicting the entry that expires
 * soonest. Find returns a copy only to the user who uploaded it.
 */
#include "web/pages/PendingImports.h"

#include <algorithm>

#include "web/Tokens.h"

namespace kelo::web {

std::string PendingImports::Add(PendingImport import) {
    const int64_t now = clock_();
    import.expires = now + kLifetimeSeconds;
    std::string token = NewToken();
    const std::lock_guard lock(mutex_);
    DropExpired(now);
    // Every entry lives kLifetimeSeconds, so the entry that expires soonest is the oldest one.
    if (pending_.size() >= kMostPending) {
        const auto oldest = std::min_element(
            pending_.begin(), pending_.end(),
            [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; });
        pending_.erase(oldest);
    }
    pending_.emplace(token, std::move(import));
    return token;
}

std::optional<PendingImport> PendingImports::Find(const std::string& token,
                                                  const std::string& user) {
    const std::lock_guard lock(mutex_);
    DropExpired(clock_());
    const auto it = pending_.find(token);
    // An unknown token and another user's token give the same empty answer.
    if (it == pending_.end() || it->second.user != user) return std::nullopt;
    return it->second;
}

void PendingImports::Remove(const std::string& token) {
    const std::lock_guard lock(mutex_);
    pending_.erase(token);
}

void PendingImports::DropExpired(int64_t now) {
    // An entry is gone from its expiry second itself, not one second later.
    std::erase_if(pending_, [now](const auto& entry) { return entry.second.expires <= now; });
}

}  // namespace kelo::web
