/*
 * Keeps the sessions in a map keyed by a BLAKE2b hash of each browser token, guarded by one mutex,
 * and reads the clock before taking the lock. Open makes the cookie token and a separate CSRF
 * token, and stores the session under the hash of the cookie token. Use finds the session, ends it
 * if it has expired, and otherwise updates lastSeen. A notice is stored on a session and taken
 * once. Expired sessions are removed when they are used, or when Open finds the table full.
 */
#include "web/Sessions.h"

#include <sodium.h>

#include <algorithm>
#include <utility>

#include "web/Tokens.h"

namespace kelo::web {

namespace {

// An unkeyed hash of crypto_generichash_BYTES raw bytes; the binary string itself is the map key,
// not its hex form.
std::string HashOf(const std::string& token) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace

Sessions::Sessions(Clock clock, SessionLimits limits) : clock_(std::move(clock)), limits_(limits) {}

// Either limit ends a session: with the defaults, a session used every minute still ends 12 hours
// after it started.
bool Sessions::Expired(const Session& s, int64_t now) const {
    return now - s.lastSeen >= limits_.idleSeconds || now - s.started >= limits_.absoluteSeconds;
}

// The caller holds mutex_. Expired sessions go first, and only if the table is still full is the
// one with the oldest lastSeen dropped.
void Sessions::DropOldest() {
    const int64_t now = clock_();
    std::erase_if(byHash_, [&](const auto& entry) { return Expired(entry.second, now); });
    if (byHash_.size() < limits_.maxSessions) return;
    auto oldest = std::min_element(
        byHash_.begin(), byHash_.end(),
        [](const auto& a, const auto& b) { return a.second.lastSeen < b.second.lastSeen; });
    if (oldest != byHash_.end()) byHash_.erase(oldest);
}

std::string Sessions::Open(const std::string& user) {
    const std::string token = NewToken();
    const int64_t now = clock_();
    std::lock_guard lock(mutex_);
    // The table is cleared only when full, so most logins scan nothing.
    if (byHash_.size() >= limits_.maxSessions) DropOldest();
    // The second NewToken is the session's CSRF token, kept apart from the cookie token. started
    // and lastSeen both begin at now, and the notice is empty.
    byHash_[HashOf(token)] = {user, NewToken(), now, now, {}};
    return token;
}

std::optional<Session> Sessions::Use(const std::string& token) {
    if (token.empty()) return std::nullopt;
    const int64_t now = clock_();
    std::lock_guard lock(mutex_);
    const auto found = byHash_.find(HashOf(token));
    if (found == byHash_.end()) return std::nullopt;
    if (Expired(found->second, now)) {
        byHash_.erase(found);
        return std::nullopt;
    }
    found->second.lastSeen = now;
    // The caller gets a copy, which does not change with later updates to the table.
    return found->second;
}

void Sessions::Close(const std::string& token) {
    std::lock_guard lock(mutex_);
    byHash_.erase(HashOf(token));
}

// Expired sessions that are still in the table are counted too.
size_t Sessions::CloseAllOf(const std::string& user) {
    std::lock_guard lock(mutex_);
    return std::erase_if(byHash_, [&](const auto& entry) { return entry.second.user == user; });
}

// For an unknown token the notice is dropped without a word; expiry is not checked here.
void Sessions::LeaveNotice(const std::string& token, const std::string& notice) {
    std::lock_guard lock(mutex_);
    const auto found = byHash_.find(HashOf(token));
    if (found != byHash_.end()) found->second.notice = notice;
}

std::string Sessions::TakeNotice(const std::string& token) {
    std::lock_guard lock(mutex_);
    const auto found = byHash_.find(HashOf(token));
    if (found == byHash_.end()) return {};
    // exchange empties the stored notice, so it is shown once only.
    return std::exchange(found->second.notice, {});
}

}  // namespace kelo::web
