#pragma once
// The HTTP server of `kelo serve`: the pages of a WebApp over the store,
// with the assets compiled into the program. It answers every request
// itself: the route's page wrapped in the layout, a redirect, a download,
// or a refusal; the security headers go on every answer.

#include <functional>
#include <memory>
#include <string>

#include "collect/CollectConfigFile.h"
#include "store/StoreBackend.h"
#include "web/Clock.h"
#include "web/ServeSettings.h"
#include "web/WebApp.h"

namespace kelo::web {

// Opens a store connection for one request; raises store::StoreError.
using OpenSiteStore = std::function<std::unique_ptr<store::StoreBackend>(store::StoreAccess)>;

class WebServer {
  public:
    WebServer(const WebApp& app, const cli::ConfigFile& config, OpenSiteStore open,
              ServeSettings settings, Clock clock = SteadyClock());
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
