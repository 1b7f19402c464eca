#pragma once
// The logged-in sessions of the web console, in the server's memory: a
// restart logs everyone out. The browser holds a random token; the table
// is keyed by a hash of it, so the tokens themselves are kept nowhere. A
// session ends when it has been idle too long, when it has lasted too long
// whatever the activity, at logout, and when its user is removed.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "web/Clock.h"

namespace kelo::web {

struct SessionLimits {
    int64_t idleSeconds = 30 * 60;
    int64_t absoluteSeconds = 12 * 60 * 60;
    size_t maxSessions = 10000;  // beyond: the one idle longest ends
};

struct Session {
    std::string user;
    std::string csrfToken;
    int64_t started = 0;
    int64_t lastSeen = 0;
    std::string notice;  // shown once on the next page
};

class Sessions {
  public:
    explicit Sessions(Clock clock, SessionLimits limits = {});

    // A new session for `user`: the token for the browser's cookie.
    std::string Open(const std::string& user);
    // The session of this token, seen now; nothing when there is none or it
    // has expired (it ends then).
    std::optional<Session> Use(const std::string& token);
    void Close(const std::string& token);
    // Ends every session of `user`; how many there were.
    size_t CloseAllOf(const std::string& user);
    // The notice for the next page of this session, and taking it.
    void LeaveNotice(const std::string& token, const std::string& notice);
    std::string TakeNotice(const std::string& token);

    const SessionLimits& Limits() const { return limits_; }

  private:
    bool Expired(const Session& session, int64_t now) const;
    void DropOldest();

    Clock clock_;
    SessionLimits limits_;
    std::mutex mutex_;
    std::map<std::string, Session> byHash_;
};

}  // namespace kelo::web
