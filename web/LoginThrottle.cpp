/*
 * Counts failed logins twice per attempt, once under the user name and once under the client
 * address, in one map guarded by one mutex. WaitFor reads both counts and answers the longer wait,
 * Failed adds one to both, and Succeeded erases both. The clock is read before the lock is taken.
 * A count older than forgetAfter is ignored when read and reset by the next failure. Such counts
 * are only swept out of the map when it reaches maxEntries.
 */
#include "web/LoginThrottle.h"

#include <algorithm>

namespace kelo::web {

namespace {

std::string UserKey(const std::string& user) {
    return "user " + user;
}

std::string ClientKey(const std::string& client) {
    return "client " + client;
}

}  // namespace

LoginThrottle::LoginThrottle(Clock clock, ThrottleLimits limits)
    : clock_(std::move(clock)), limits_(limits) {}

// With the defaults (5 free, 30 s first, 900 s most): 4 failures wait 0, 5 wait 30, 7 wait 120 and
// 11 or more wait 900. The loop stops doubling once maxWait is reached, so the value cannot
// overflow. The answer is what is left of that wait after the last failure, and never less than 0.
int64_t LoginThrottle::WaitOf(const Count& count, int64_t now) const {
    if (count.failures < limits_.freeFailures) return 0;
    int64_t wait = limits_.firstWait;
    for (int i = limits_.freeFailures; i < count.failures && wait < limits_.maxWait; ++i) wait *= 2;
    wait = std::min(wait, limits_.maxWait);
    return std::max<int64_t>(0, count.last + wait - now);
}

// Stale counts go first; then the least recent count is dropped, one whole-map scan per entry,
// until the size is below maxEntries.
void LoginThrottle::Forget(int64_t now) {
    std::erase_if(
        counts_, [&](const auto& entry) { return now - entry.second.last >= limits_.forgetAfter; });
    while (counts_.size() >= limits_.maxEntries) {
        auto oldest = std::min_element(
            counts_.begin(), counts_.end(),
            [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
        counts_.erase(oldest);
    }
}

int64_t LoginThrottle::WaitFor(const std::string& user, const std::string& client) {
    const int64_t now = clock_();
    std::lock_guard lock(mutex_);
    int64_t wait = 0;
    for (const std::string& key : {UserKey(user), ClientKey(client)}) {
        const auto found = counts_.find(key);
        // A stale count counts as none, though it stays in the map.
        if (found == counts_.end() || now - found->second.last >= limits_.forgetAfter) continue;
        wait = std::max(wait, WaitOf(found->second, now));
    }
    return wait;
}

void LoginThrottle::Failed(const std::string& user, const std::string& client) {
    const int64_t now = clock_();
    std::lock_guard lock(mutex_);
    // The sweep runs only when the map is full, so most failures cost no scan.
    if (counts_.size() >= limits_.maxEntries) Forget(now);
    for (const std::string& key : {UserKey(user), ClientKey(client)}) {
        Count& count = counts_[key];
        // A failure after forgetAfter starts a new run at 1 instead of adding to the old one; a
        // count that was just created has 0 failures and is left as it is.
        if (count.failures > 0 && now - count.last >= limits_.forgetAfter) count = {};
        ++count.failures;
        count.last = now;
    }
}

// Clearing does not depend on time, so no clock is read.
void LoginThrottle::Succeeded(const std::string& user, const std::string& client) {
    std::lock_guard lock(mutex_);
    counts_.erase(UserKey(user));
    counts_.erase(ClientKey(client));
}

}  // namespace kelo::web
