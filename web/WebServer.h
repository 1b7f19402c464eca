#pragma once
// The HTTP server of `kelo serve`: the pages of a WebApp over the store,
// with the assets compiled into the program. Every request is answered here:
// the login, the logout, the assets, and each route's page after the
// checks it needs (a session, the role, a form's CSRF token), wrapped in the
// layout; the security headers go on every answer. Sessions are kept in
// memory (Sessions.h), failed logins slow down (LoginThrottle.h), and every
// login, logout and failed login is in the store's audit record.

#include <functional>
#include <memory>
#include <string>

#include "collect/CollectConfigFile.h"
#include "store/StoreBackend.h"
#include "web/Clock.h"
#include "web/LoginThrottle.h"
#include "web/ServeSettings.h"
#include "web/Sessions.h"
#include "web/WebApp.h"

namespace kelo::web {

// Opens a store connection for one request; raises store::StoreError.
using OpenSiteStore = std::function<std::unique_ptr<store::StoreBackend>(store::StoreAccess)>;

// The clocks the server reads: a steady one for sessions and login limits,
// and the local wall-clock time ("yyyy-mm-ddThh:mm:ss") for the pages and the
// audit record.
struct ServerClocks {
    Clock steady = SteadyClock();
    std::function<std::string()> localNow;  // empty: the computer's
};

struct ServerLimits {
    SessionLimits sessions;
    ThrottleLimits logins;
};

class WebServer {
  public:
    WebServer(const WebApp& app, const cli::ConfigFile& config, OpenSiteStore open,
              ServeSettings settings, ServerClocks clocks = {}, ServerLimits limits = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds the address; the port bound (the one asked for, or the one the
    // system chose for port 0). Raises std::runtime_error.
    int Bind();
    // Serves until Stop; from another thread than Stop's.
    void Serve();
    void Stop();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kelo::web
