/*
 * Answers every HTTP request of the console through one State. The constructor picks a plain or
 * TLS httplib server and sends every GET and POST path to State::Get and State::Post. Those check
 * the proxy scheme, the session, the CSRF token and the role, then run a WebApp route through
 * RunPage and render its PageAnswer with Answer. Each request builds its own RequestSite,
 * read-only for GET and read-write for POST, which opens a store connection only when first asked
 * for. Sessions and the login throttle live in State and are shared by all requests. Bind must
 * come before Serve, and Stop ends Serve from another thread.
 */
#include "web/WebServer.h"

#include <httplib.h>

#include <stdexcept>

#include "store/LocalTime.h"
#include "web/Assets.h"
#include "web/Cookies.h"
#include "web/Layout.h"
#include "web/LoginPage.h"
#include "web/Passwords.h"
#include "web/RequestPool.h"
#include "web/Tokens.h"

namespace kelo::web {

namespace {

// Content-Security-Policy: nothing from anywhere but the console itself, no
// inline script or style, no framing, forms only to the console.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; frame-ancestors 'none'; form-action 'self'; base-uri 'none'";

// Longest user name ever looked up in the store; the throttle, the audit actor and the redisplayed
// form also see at most this many bytes of what was sent.
constexpr size_t kMaxUserName = 64;

// The wall-clock text used when ServerClocks gives no localNow.
std::string LocalNow() {
    return store::CivilText(store::LocalCivilNow());
}

// The one request's view of the site: its store connection, opened on first
// use, and its audit entries with who and from where.
class RequestSite final : public Site {
  public:
    // Holds references to State's members and to the caller's clock, so it must not outlive them;
    // Get and Post keep it on their stack for the one request.
    RequestSite(const OpenSiteStore& open, store::StoreAccess access, const cli::ConfigFile& config,
                const std::function<std::string()>& now, std::string client)
        : open_(open), access_(access), config_(config), now_(now), client_(std::move(client)) {}

    store::StoreBackend& Store() override {
        // Opened on the first call only, so a request that is redirected or refused before
        // anything reads the store never connects; later calls reuse the same connection.
        if (!store_) store_ = open_(access_);
        return *store_;
    }
    const cli::ConfigFile& Config() const override { return config_; }
    void Audit(std::string_view action, std::string_view detail) override {
        // Goes through Store(), so an audit entry may be what opens the connection; actor is
        // whatever was set on this site, empty until Authenticate or Login sets it.
        Store().AddAudit({0, Now(), actor, client_, std::string(action), std::string(detail)});
    }
    std::string Now() const override { return now_(); }
    std::string Client() const override { return client_; }

    std::string actor;  // who is asking, once known

  private:
    const OpenSiteStore& open_;
    store::StoreAccess access_;
    const cli::ConfigFile& config_;
    const std::function<std::string()>& now_;
    std::string client_;
    std::unique_ptr<store::StoreBackend> store_;
};

// A path to go to after the login: one of the console's own (no scheme, no
// host, no "//" that a browser would take for one).
std::string LocalPath(const std::string& path) {
    if (path.empty() || path[0] != '/' || (path.size() > 1 && (path[1] == '/' || path[1] == '\\')))
        return {};
    // Any control byte, such as CR or LF, also empties it, so the path can go into a Location
    // header as it is.
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20) return {};
    return path;
}

// A name for Content-Disposition: letters, digits, '.', '-' and '_' only.
std::string SafeFilename(const std::string& name) {
    // Each byte outside the set becomes '_': "week 3.csv" gives "week_3.csv", and each byte of a
    // non-ASCII letter becomes its own '_'.
    std::string safe;
    for (char c : name)
        safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')
                    ? c
                    : '_';
    // Only an empty name yields the fallback; a name made only of refused characters still gives
    // underscores.
    return safe.empty() ? "download" : safe;
}

// A form field: from the URL-encoded body, or from a multipart one (a form
// with a file).
std::string FormField(const httplib::Request& req, const char* name) {
    // A URL-encoded field wins over a multipart part of the same name; an absent field gives the
    // empty string.
    if (req.has_param(name)) return req.get_param_value(name);
    if (req.has_file(name)) return req.get_file_value(name).content;
    return {};
}

}  // namespace

struct WebServer::State {
    // Built once per server; the handlers capture a reference to it, and the unique_ptr in
    // WebServer keeps its address fixed for their whole life.
    State(const WebApp& app, const cli::ConfigFile& config, OpenSiteStore open,
          ServeSettings settings, ServerClocks clocks, ServerLimits limits)
        : app(app),
          config(config),
          open(std::move(open)),
          settings(std::move(settings)),
          localNow(clocks.localNow ? clocks.localNow : LocalNow),
          sessions(clocks.steady, limits.sessions),
          throttle(clocks.steady, limits.logins) {}

    const WebApp& app;
    const cli::ConfigFile& config;
    OpenSiteStore open;
    ServeSettings settings;
    std::function<std::string()> localNow;
    // Both read the steady clock from ServerClocks with their limits from ServerLimits, and are
    // shared by every request thread.
    Sessions sessions;
    LoginThrottle throttle;
    // Either an httplib::Server or an httplib::SSLServer, chosen by the constructor.
    std::unique_ptr<httplib::Server> server;

    // Whom a request comes from: the peer, or behind a proxy on this
    // computer the address the proxy says it had.
    std::string Client(const httplib::Request& req) const {
        // X-Forwarded-For counts only with behindProxy set and a loopback peer; from any other
        // peer the header is ignored and the peer address used.
        if (settings.behindProxy && IsLoopback(req.remote_addr) &&
            req.has_header("X-Forwarded-For")) {
            std::string forwarded = req.get_header_value("X-Forwarded-For");
            // The proxy appends the address it saw: the last one is its own.
            const size_t comma = forwarded.rfind(',');
            if (comma != std::string::npos) forwarded = forwarded.substr(comma + 1);
            while (!forwarded.empty() && forwarded.front() == ' ') forwarded.erase(0, 1);
            // A header that is empty or all spaces falls back to the peer address.
            if (!forwarded.empty()) return forwarded;
        }
        return req.remote_addr;
    }

    // Behind a proxy, a request it forwarded over plain HTTP: the cookies are
    // Secure and would never come back.
    bool PlainThroughProxy(const httplib::Request& req) const {
        // Same trust rule as Client: a missing X-Forwarded-Proto is let through, and any value but
        // exactly "https" is refused.
        return settings.behindProxy && IsLoopback(req.remote_addr) &&
               req.has_header("X-Forwarded-Proto") &&
               req.get_header_value("X-Forwarded-Proto") != "https";
    }

    std::string SessionToken(const httplib::Request& req) const {
        // No cookie gives the empty token.
        return CookieValue(req.get_header_value("Cookie"), kSessionCookie).value_or("");
    }

    // The visitor of a live session whose user the store still has (with
    // the role it has now); a session whose user was removed ends.
    std::optional<Visitor> Authenticate(const httplib::Request& req, RequestSite& site) {
        const std::string token = SessionToken(req);
        const std::optional<Session> session = sessions.Use(token);
        if (!session) return std::nullopt;
        // The role is read from the store on each request, so a set-role counts from the next
        // request, and a removed user or a role ParseRole rejects closes the session.
        const std::optional<store::UserRow> user = site.Store().FindUser(session->user);
        const std::optional<Role> role = user ? ParseRole(user->role) : std::nullopt;
        if (!role) {
            sessions.Close(token);
            return std::nullopt;
        }
        // Marks this request's audit entries with the session's user.
        site.actor = session->user;
        return Visitor{session->user, *role, session->csrfToken};
    }

    void Html(httplib::Response& res, int status, const std::string& html) {
        res.status = status;
        // no-store keeps the browser from caching pages shown to a logged-in user.
        res.set_header("Cache-Control", "no-store");
        res.set_content(html, "text/html; charset=utf-8");
    }

    void Redirect(httplib::Response& res, const std::string& to) {
        // 303 makes the browser follow with a GET, so a redirect after a POST does not resend the
        // form.
        res.status = 303;
        res.set_header("Location", to);
        res.set_header("Cache-Control", "no-store");
    }

    void Answer(httplib::Response& res, const httplib::Request& req, const Visitor* visitor,
                const PageAnswer& answer) {
        const std::string token = SessionToken(req);
        // Three kinds of answer, checked in this order: a redirect, a download (a content type
        // set), else an HTML page in the layout.
        if (!answer.redirect.empty()) {
            // The notice is kept in the session for the page the redirect leads to; without a
            // visitor it is dropped.
            if (!answer.notice.empty() && visitor) sessions.LeaveNotice(token, answer.notice);
            // A redirect target that LocalPath refuses goes to "/" instead.
            Redirect(res, LocalPath(answer.redirect).empty() ? "/" : answer.redirect);
            return;
        }
        if (!answer.contentType.empty()) {
            res.status = answer.status;
            res.set_header("Cache-Control", "no-store");
            // Sent as an attachment under a filtered name, so the browser saves the body rather
            // than showing it.
            res.set_header("Content-Disposition",
                           "attachment; filename=\"" + SafeFilename(answer.filename) + "\"");
            res.set_content(answer.body, answer.contentType.c_str());
            return;
        }
        // A notice left by an earlier redirect wins over the answer's own; the session is asked
        // for one only when there is a visitor.
        std::string notice = visitor ? sessions.TakeNotice(token) : std::string();
        if (notice.empty()) notice = answer.notice;
        Html(res, answer.status, Layout(app, visitor, req.path, answer, notice));
    }

    void Refuse(httplib::Response& res, const httplib::Request& req, const Visitor* visitor,
                int status, const std::string& why) {
        Answer(res, req, visitor, PageAnswer::Refused(status, why));
    }

    // Runs a page, telling a store that cannot be used from a fault here.
    PageAnswer RunPage(const WebApp::Route& route, const PageRequest& request) {
        // Only store::StoreError becomes a 503 page here; any other exception goes on to the
        // server's exception handler and its 500 page.
        try {
            return route.handler(request);
        } catch (const store::StoreError& e) {
            return PageAnswer::Refused(503, std::string("The store cannot be used: ") + e.what());
        }
    }

    void Get(const httplib::Request& req, httplib::Response& res) {
        // Assets come before the proxy check and need no session, so they can be fetched before
        // logging in.
        if (req.path.starts_with("/assets/")) return ServeAsset(req, res);
        if (PlainThroughProxy(req)) return Refuse(res, req, nullptr, 403, kHttpsOnly);
        // A GET only reads, so its connection is opened read-only.
        RequestSite site(open, store::StoreAccess::ReadOnly, config, localNow, Client(req));
        // The login page needs no session; ShowLogin sends a visitor who is already logged in on
        // to "/".
        if (req.path == "/login") return ShowLogin(req, res, site, {});
        const std::optional<Visitor> visitor = Authenticate(req, site);
        if (!visitor) {
            // Back to a page of the console's after the login; its path is one of
            // those the pages registered, which need no escaping in a query.
            const bool page = app.Find(WebApp::Method::Get, req.path) != nullptr;
            // A path no GET route has, such as /nope, goes to plain /login rather than
            // /login?next=/nope.
            return Redirect(res, page ? "/login?next=" + req.path : "/login");
        }
        // "/" is no route of its own: it leads to the visitor's first page.
        if (req.path == "/") return Redirect(res, FirstPage(*visitor));
        const WebApp::Route* route = app.Find(WebApp::Method::Get, req.path);
        if (!route) return Refuse(res, req, &*visitor, 404, "There is no such page here.");
        // The role is checked after the route lookup, so an unknown path is a 404 for every role.
        if (!Reaches(visitor->role, route->least))
            return Refuse(res, req, &*visitor, 403, NotAllowed(route->least));
        Answer(res, req, &*visitor, RunPage(*route, {*visitor, req, site}));
    }

    void Post(const httplib::Request& req, httplib::Response& res) {
        if (PlainThroughProxy(req)) return Refuse(res, req, nullptr, 403, kHttpsOnly);
        // A POST may change the store, so its connection is opened read-write.
        RequestSite site(open, store::StoreAccess::ReadWrite, config, localNow, Client(req));
        // The login is handled before Authenticate, with its own token check against the login
        // cookie.
        if (req.path == "/login") return Login(req, res, site);
        const std::optional<Visitor> visitor = Authenticate(req, site);
        // A form sent after the session ended leads to the login with that notice; the form's data
        // is dropped.
        if (!visitor) return Redirect(res, "/login?ended=1");
        // The token is checked before the logout and before every route, so logging out also needs
        // the session's token.
        if (!TokensEqual(FormField(req, "csrf"), visitor->csrfToken))
            return Refuse(
                res, req, &*visitor, 403,
                "This form was not sent from the page this session showed (its "
                "security token is missing or wrong). Open the page again and resend it.");
        if (req.path == "/logout") return Logout(req, res, site);
        const WebApp::Route* route = app.Find(WebApp::Method::Post, req.path);
        if (!route) return Refuse(res, req, &*visitor, 404, "There is no such form here.");
        if (!Reaches(visitor->role, route->least))
            return Refuse(res, req, &*visitor, 403, NotAllowed(route->least));
        Answer(res, req, &*visitor, RunPage(*route, {*visitor, req, site}));
    }

    static constexpr const char* kHttpsOnly =
        "This console is served over HTTPS only: the proxy in front of it forwarded plain HTTP.";

    static std::string NotAllowed(Role least) {
        return "Your role may not do this: it takes the role " + std::string(RoleName(least)) +
               " or above.";
    }

    std::string FirstPage(const Visitor& visitor) const {
        // Routes are tried in the order Routes() gives; the first one with a navigation title that
        // the role reaches wins, so a viewer skips an admin-only first entry.
        for (const WebApp::Route& route : app.Routes())
            if (!route.navTitle.empty() && Reaches(visitor.role, route.least)) return route.path;
        return "/login";
    }

    void ServeAsset(const httplib::Request& req, httplib::Response& res) {
        // The name after "/assets/" is looked up, e.g. "/assets/console.css" looks up
        // "console.css".
        const Asset* asset =
            FindAsset(std::string_view(req.path).substr(std::string_view("/assets/").size()));
        if (!asset) {
            res.status = 404;
            res.set_content("no such asset\n", "text/plain; charset=utf-8");
            return;
        }
        // no-cache lets the browser keep an asset but check it again before using it.
        res.set_header("Cache-Control", "no-cache");
        res.set_content(std::string(asset->content), std::string(asset->contentType).c_str());
    }

    // The login form, with a fresh login cookie when the browser has none.
    void ShowLogin(const httplib::Request& req, httplib::Response& res, RequestSite& site,
                   LoginForm form, int status = 200) {
        // Shows the form when it carries a message (a refused or failed login) or when no session
        // is live; a logged-in visitor asking for /login is sent to "/".
        if (!form.message.empty() || !Authenticate(req, site)) {
            std::string token =
                CookieValue(req.get_header_value("Cookie"), kLoginCookie).value_or("");
            // A login cookie of any length but 64 is replaced with a fresh token; a 64-character
            // one is kept, so a login form already open still matches it.
            if (token.size() != 64) {
                token = NewToken();
                res.set_header("Set-Cookie",
                               SetCookie(kLoginCookie, token, settings.SecureCookies()));
            }
            // The same token goes into the cookie and into the form; Login compares the two.
            form.csrfToken = token;
            // next from the query passes through LocalPath, so only one of the console's own paths
            // survives.
            if (form.next.empty()) form.next = LocalPath(req.get_param_value("next"));
            if (form.message.empty() && req.has_param("ended"))
                form.message = "Your session has ended: log in again.";
            if (form.message.empty() && req.has_param("out")) form.message = "You are logged out.";
            // Reads the store so the form can tell whether any user exists yet.
            form.noUsers = site.Store().Users().empty();
            return Html(res, status, Layout(app, nullptr, req.path, LoginPage(form), {}));
        }
        Redirect(res, "/");
    }

    void Login(const httplib::Request& req, httplib::Response& res, RequestSite& site) {
        const std::string cookie =
            CookieValue(req.get_header_value("Cookie"), kLoginCookie).value_or("");
        // The form's csrf field must equal the login cookie that ShowLogin set; a post without
        // both, or with different values, is refused before any name is looked at.
        if (!TokensEqual(FormField(req, "csrf"), cookie))
            return Refuse(res, req, nullptr, 403,
                          "This login was not sent from the login page (its security token is "
                          "missing or wrong). Open the login page again.");
        const std::string name = FormField(req, "user");
        const std::string password = FormField(req, "password");
        LoginForm form;
        form.next = LocalPath(FormField(req, "next"));
        // form.user is what is redisplayed, throttled and audited: at most kMaxUserName bytes of
        // the name sent.
        form.user = name.substr(0, kMaxUserName);
        const std::string client = Client(req);
        site.actor = form.user;
        // Counted by the name as shown (at most kMaxUserName bytes): the limiter's
        // memory stays small whatever is sent.
        if (const int64_t wait = throttle.WaitFor(form.user, client); wait > 0) {
            site.Audit("login-refused",
                       "too many failed logins; waits " + std::to_string(wait) + " s");
            // The wait is in seconds and is shown rounded up to minutes: 30 or 60 give "1
            // minute.", 61 or 90 give "2 minutes.".
            form.message =
                "Too many failed logins for this name or from this address: try again in " +
                std::to_string((wait + 59) / 60) + " minute" + (wait > 60 ? "s." : ".");
            return ShowLogin(req, res, site, form, 429);
        }
        std::optional<store::UserRow> user;
        // An empty or overlong name is never looked up and counts as no such user.
        if (!name.empty() && name.size() <= kMaxUserName) user = site.Store().FindUser(name);
        const bool matches = user ? PasswordMatches(user->passwordHash, password)
                                  : (SpendPasswordCheck(password), false);
        if (!matches) {
            // Failed and Succeeded get the same name and client that WaitFor was asked about.
            throttle.Failed(form.user, client);
            site.Audit("login-failed", user ? "wrong password" : "no such user");
            form.message = "Wrong user name or password.";
            return ShowLogin(req, res, site, form, 401);
        }
        throttle.Succeeded(form.user, client);
        site.Audit("login", "");
        const bool secure = settings.SecureCookies();
        // The session is opened under the full name, which the lookup above already kept within
        // kMaxUserName; the login cookie is cleared in the same answer.
        res.set_header("Set-Cookie", SetCookie(kSessionCookie, sessions.Open(name), secure));
        res.set_header("Set-Cookie", ClearCookie(kLoginCookie, secure));
        // next was already filtered by LocalPath; without one, "/" leads on to the first page the
        // role reaches.
        Redirect(res, form.next.empty() ? "/" : form.next);
    }

    void Logout(const httplib::Request& req, httplib::Response& res, RequestSite& site) {
        // The session closes before the audit entry, which still names the user that Authenticate
        // set as actor.
        sessions.Close(SessionToken(req));
        site.Audit("logout", "");
        res.set_header("Set-Cookie", ClearCookie(kSessionCookie, settings.SecureCookies()));
        // ?out=1 makes ShowLogin tell the visitor they are logged out.
        Redirect(res, "/login?out=1");
    }
};

WebServer::WebServer(const WebApp& app, const cli::ConfigFile& config, OpenSiteStore open,
                     ServeSettings settings, ServerClocks clocks, ServerLimits limits)
    : state_(std::make_unique<State>(app, config, std::move(open), std::move(settings),
                                     std::move(clocks), limits)) {
    State& s = *state_;
    // Tls() picks an SSLServer built from the certificate and key files; one that cannot load them
    // is refused here, before any bind.
    if (s.settings.Tls()) {
        s.server = std::make_unique<httplib::SSLServer>(s.settings.tlsCert.c_str(),
                                                        s.settings.tlsKey.c_str());
        if (!s.server->is_valid())
            throw std::runtime_error("the TLS certificate " + s.settings.tlsCert + " or key " +
                                     s.settings.tlsKey +
                                     " cannot be used (unreadable, not PEM, or not a pair)");
    } else {
        s.server = std::make_unique<httplib::Server>();
    }
    httplib::Server& server = *s.server;
    const size_t threads = s.settings.threads;
    // threads is captured by value because httplib calls this factory later; with 8 threads the
    // second argument is 64.
    server.new_task_queue = [threads] { return new RequestPool(threads, threads * 8); };
    server.set_payload_max_length(s.settings.maxBody);
    server.set_read_timeout(10);
    server.set_write_timeout(10);
    // An idle keep-alive connection holds a thread: not for long.
    server.set_keep_alive_timeout(2);
    // These headers go on every answer, assets and error pages included.
    server.set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "same-origin"},
                                {"X-Frame-Options", "DENY"}});
    // One catch-all pattern per method: the dispatch happens in State::Get and State::Post, not in
    // httplib's router.
    server.Get(".*",
               [&s](const httplib::Request& req, httplib::Response& res) { s.Get(req, res); });
    server.Post(".*",
                [&s](const httplib::Request& req, httplib::Response& res) { s.Post(req, res); });
    // Any exception that escapes a handler ends in a 500 page; its message is shown only for a
    // std::exception, else "unknown error".
    server.set_exception_handler(
        [&s](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
            std::string what = "unknown error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            s.Html(res, 500,
                   Layout(s.app, nullptr, req.path,
                          PageAnswer::Refused(500, "The console failed to answer: " + what), {}));
        });
}

WebServer::~WebServer() {
    // Stops the server before State and the handlers that refer to it go away.
    Stop();
}

int WebServer::Bind() {
    State& s = *state_;
    // Port 0 lets the system choose: bind_to_any_port returns the chosen port, or 0 or below on
    // failure.
    if (s.settings.port == 0) {
        const int port = s.server->bind_to_any_port(s.settings.host);
        if (port <= 0) throw std::runtime_error("cannot listen on " + s.settings.host);
        return port;
    }
    if (!s.server->bind_to_port(s.settings.host, s.settings.port))
        throw std::runtime_error("cannot listen on " + s.settings.host + " port " +
                                 std::to_string(s.settings.port) +
                                 " (in use, or not an address of this computer)");
    return s.settings.port;
}

void WebServer::Serve() {
    // Blocks until Stop, serving on the socket that Bind opened.
    state_->server->listen_after_bind();
}

void WebServer::Stop() {
    if (state_->server) state_->server->stop();
}

}  // namespace kelo::web
