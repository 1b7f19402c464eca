#pragma once
// Failed logins slow down the next ones, counted per user name and per
// client address: after `freeFailures` failures in a row, each further
// attempt waits firstWait seconds after the last failure, doubling with every
// failure up to maxWait. While it waits, an attempt is refused without the
// password being looked at. A success clears the name's and the address's
// count; a count is forgotten `forgetAfter` seconds after its last failure.
// Per name, so that guessing one account from many addresses is slow; per
// address, so that one client trying many names is. Someone who knows a
// name can keep its owner waiting up to maxWait, never locked out for good.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "web/Clock.h"

namespace kelo::web {

struct ThrottleLimits {
    int freeFailures = 5;
    int64_t firstWait = 30;
    int64_t maxWait = 15 * 60;
    int64_t forgetAfter = 60 * 60;
    size_t maxEntries = 10000;  // beyond: the oldest entries are forgotten first
};

class LoginThrottle {
  public:
    explicit LoginThrottle(Clock clock, ThrottleLimits limits = {});

    // How many seconds before `user` may try again from `client`; 0: now.
    int64_t WaitFor(const std::string& user, const std::string& client);
    void Failed(const std::string& user, const std::string& client);
    void Succeeded(const std::string& user, const std::string& client);

  private:
    struct Count {
        int failures = 0;
        int64_t last = 0;
    };
    int64_t WaitOf(const Count& count, int64_t now) const;
    void Forget(int64_t now);

    Clock clock_;
    ThrottleLimits limits_;
    std::mutex mutex_;
    std::map<std::string, Count> counts_;  // "user NAME", "client ADDRESS"
};

}  // namespace kelo::web
