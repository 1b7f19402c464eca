#pragma once
// A web console for one test: a store in a temporary folder with a user per
// role, the server on an ephemeral loopback port with a clock the test
// moves, and an HTTP client that keeps its cookies as a browser does.

#include <httplib.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "TempDir.h"
#include "store/OpenStore.h"
#include "web/Users.h"
#include "web/WebServer.h"

namespace kelo::test {

inline const std::string kPassword = "a long enough password";

class ConsoleRig {
  public:
    // The site's local time is always 2026-03-02T10:00:00.
    explicit ConsoleRig(web::ServeSettings settings = {}, web::ServerLimits limits = {},
                        void (*addPages)(web::WebApp&) = web::AddPages, cli::ConfigFile config = {})
        : storePath_(dir_ / "attendance.db"), config_(std::move(config)) {
        {
            auto store = Open(store::StoreAccess::ReadWrite);
            for (const auto& [name, role] :
                 {std::pair{"vera", web::Role::Viewer}, std::pair{"carl", web::Role::Clerk},
                  std::pair{"ada", web::Role::Admin}})
                web::AddUser(*store, name, role, kPassword, {"test", "2026-01-01T00:00:00", ""});
        }
        addPages(app_);
        settings.host = "127.0.0.1";
        settings.port = 0;
        server_ = std::make_unique<web::WebServer>(
            app_, config_, [this](store::StoreAccess access) { return Open(access); }, settings,
            web::ServerClocks{[this] { return now_.load(); },
                              [] { return std::string("2026-03-02T10:00:00"); }},
            limits);
        port_ = server_->Bind();
        serving_ = std::thread([this] { server_->Serve(); });
    }
    ~ConsoleRig() {
        server_->Stop();
        serving_.join();
    }

    std::unique_ptr<store::StoreBackend> Open(store::StoreAccess access) {
        return store::OpenStore(storePath_, access);
    }
    void Advance(int64_t seconds) { now_ += seconds; }
    int Port() const { return port_; }
    web::WebApp& App() { return app_; }

  private:
    TempDir dir_;
    std::string storePath_;
    cli::ConfigFile config_;
    web::WebApp app_;
    std::atomic<int64_t> now_{1000000};
    std::unique_ptr<web::WebServer> server_;
    int port_ = 0;
    std::thread serving_;
};

// A browser's view: cookies kept between requests, no redirect followed.
class Browser {
  public:
    // Over HTTPS when `caFile` names the authority to trust.
    explicit Browser(int port, const std::string& caFile = "")
        : client_((caFile.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") +
                  std::to_string(port)) {
        if (!caFile.empty()) client_.set_ca_cert_path(caFile.c_str());
    }

    httplib::Result Get(const std::string& path, httplib::Headers extra = {}) {
        return Keep(client_.Get(path.c_str(), With(extra)));
    }
    httplib::Result Post(const std::string& path, const httplib::Params& form,
                         httplib::Headers extra = {}) {
        return Keep(client_.Post(path.c_str(), With(extra), form));
    }

    // The login form's token, from the form the login page shows.
    std::string LoginToken() {
        auto page = Get("/login");
        return FieldValue(page->body, "csrf");
    }
    // Logs in: the status of the answer to the form.
    int LogIn(const std::string& user, const std::string& password = kPassword) {
        const std::string token = LoginToken();
        return Post("/login", {{"csrf", token}, {"user", user}, {"password", password}})->status;
    }
    // The session's form token, from the logout form of a page.
    std::string FormToken(const std::string& page = "/terminals") {
        return FieldValue(Get(page)->body, "csrf");
    }

    static std::string FieldValue(const std::string& html, const std::string& name) {
        const std::string marker = "name=\"" + name + "\" value=\"";
        const size_t at = html.find(marker);
        if (at == std::string::npos) return {};
        const size_t start = at + marker.size();
        return html.substr(start, html.find('"', start) - start);
    }

    std::map<std::string, std::string> cookies;

  private:
    httplib::Headers With(httplib::Headers headers) const {
        std::string cookie;
        for (const auto& [name, value] : cookies)
            cookie += (cookie.empty() ? "" : "; ") + name + "=" + value;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        return headers;
    }
    httplib::Result Keep(httplib::Result result) {
        if (!result) return result;
        for (const auto& [key, value] : result->headers) {
            if (key != "Set-Cookie") continue;
            const size_t equals = value.find('=');
            const size_t end = value.find(';');
            const std::string name = value.substr(0, equals);
            const std::string text = value.substr(equals + 1, end - equals - 1);
            if (value.find("Max-Age=0") != std::string::npos)
                cookies.erase(name);
            else
                cookies[name] = text;
        }
        return result;
    }

    httplib::Client client_;
};

}  // namespace kelo::test
