// The web console's server against an HTTP client on loopback: the cookies'
// attributes, the security headers, CSRF and role refusals before a form's
// handler runs, the login limit, session expiry on a clock the test moves,
// and the audit record of logins.

#include <gtest/gtest.h>

#include <atomic>

#include "ConsoleRig.h"
#include "TestPki.h"

namespace kelo::test {
namespace {

// How many times the test clerk form's handler has run; atomic because the handler runs inside the
// server while the test thread reads it, and tests reset it to 0 before counting.
std::atomic<int> clerkFormRuns{0};

// The console's pages and a clerk's form that counts its runs.
void PagesAndAClerkForm(web::WebApp& app) {
    web::AddPages(app);
    // The form needs at least the Clerk role; its handler writes an audit entry and redirects to
    // /terminals leaving the notice "done", which later checks find shown exactly once.
    app.Post("/test/clerk-form", web::Role::Clerk, [](const web::PageRequest& request) {
        ++clerkFormRuns;
        request.site.Audit("test-change", "by a clerk");
        web::PageAnswer answer;
        answer.redirect = "/terminals";
        answer.notice = "done";
        return answer;
    });
}

// The first Set-Cookie header whose value starts with "name=", or an empty string when there is
// none; the result must hold an answer, since it is dereferenced.
std::string SetCookieOf(const httplib::Result& result, const std::string& name) {
    for (const auto& [key, value] : result->headers)
        if (key == "Set-Cookie" && value.starts_with(name + "=")) return value;
    return {};
}

TEST(WebServer, CookiesAreHttpOnlyStrictAndSecureOnlyOverHttps) {
    // Both runs are plain HTTP on loopback; only behind a proxy does the console count itself as
    // reached over HTTPS, so only then may the cookies carry Secure.
    for (const bool behindProxy : {false, true}) {
        SCOPED_TRACE(behindProxy ? "behind a proxy" : "plain loopback");
        web::ServeSettings settings;
        settings.behindProxy = behindProxy;
        ConsoleRig rig(settings);
        Browser browser(rig.Port());
        // Getting /login sets the login cookie, whose value is the CSRF token the login POST has
        // to send back.
        const std::string login = SetCookieOf(browser.Get("/login"), "kelo_login");
        const std::string token = browser.cookies["kelo_login"];
        const auto answer =
            browser.Post("/login", {{"csrf", token}, {"user", "vera"}, {"password", kPassword}});
        ASSERT_EQ(303, answer->status);
        const std::string session = SetCookieOf(answer, "kelo_session");
        for (const std::string& cookie : {login, session}) {
            SCOPED_TRACE(cookie);
            EXPECT_NE(std::string::npos, cookie.find("; HttpOnly"));
            EXPECT_NE(std::string::npos, cookie.find("; SameSite=Strict"));
            EXPECT_NE(std::string::npos, cookie.find("; Path=/"));
            EXPECT_EQ(behindProxy, cookie.find("; Secure") != std::string::npos);
        }
        // After login the session cookie holds a 64-character token that differs from the login
        // token, and the login cookie has been cleared, so the browser no longer holds it.
        EXPECT_EQ(64u, browser.cookies["kelo_session"].size());
        EXPECT_NE(token, browser.cookies["kelo_session"]);
        EXPECT_EQ(0u, browser.cookies.count("kelo_login")) << "the login cookie is cleared";
    }
}

TEST(WebServer, OverTlsTheSessionCookieIsSecure) {
    TempDir pkiDir;
    // A test certificate authority, certificate and key; the Browser is given the CA file so it
    // accepts the server's certificate.
    const delivery::testing::TestPki pki = delivery::testing::MakeTestPki(pkiDir.path);
    web::ServeSettings settings;
    settings.tlsCert = pki.certFile;
    settings.tlsKey = pki.keyFile;
    ConsoleRig rig(settings);
    Browser browser(rig.Port(), pki.caFile);
    const std::string token = browser.LoginToken();
    ASSERT_EQ(64u, token.size());
    const auto answer =
        browser.Post("/login", {{"csrf", token}, {"user", "vera"}, {"password", kPassword}});
    ASSERT_TRUE(answer);
    EXPECT_NE(std::string::npos, SetCookieOf(answer, "kelo_session").find("; Secure"));
    EXPECT_EQ(200, browser.Get("/terminals")->status);
    Browser plain(rig.Port());
    // A plain-HTTP client on the TLS port gets no answer at all, so the Result is empty.
    EXPECT_FALSE(plain.Get("/login")) << "no plain HTTP on the TLS port";
}

TEST(WebServer, EveryAnswerCarriesTheSecurityHeaders) {
    ConsoleRig rig;
    Browser browser(rig.Port());
    ASSERT_EQ(303, browser.LogIn("vera"));
    // The paths include a missing page and a missing asset, so the headers are checked on error
    // answers too.
    for (const std::string path :
         {"/login", "/terminals", "/now", "/no-such-page", "/assets/kelo.css", "/assets/none.js"}) {
        SCOPED_TRACE(path);
        const auto answer = browser.Get(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ("default-src 'self'; frame-ancestors 'none'; form-action 'self'; base-uri 'none'",
                  answer->get_header_value("Content-Security-Policy"));
        EXPECT_EQ("nosniff", answer->get_header_value("X-Content-Type-Options"));
        EXPECT_EQ("same-origin", answer->get_header_value("Referrer-Policy"));
        // no-store is required everywhere except under /assets/, which stays cacheable.
        if (!path.starts_with("/assets/")) {
            EXPECT_EQ("no-store", answer->get_header_value("Cache-Control"));
        }
    }
    EXPECT_EQ(200, browser.Get("/assets/kelo.css")->status);
    EXPECT_EQ(404, browser.Get("/assets/none.js")->status);
    EXPECT_EQ(404, browser.Get("/no-such-page")->status);
}

TEST(WebServer, WithoutASessionPagesLeadToTheLoginAndFormsAreNotRun) {
    // The rig serves the console's pages plus the counting clerk form.
    ConsoleRig rig({}, {}, PagesAndAClerkForm);
    Browser browser(rig.Port());
    const auto page = browser.Get("/now");
    EXPECT_EQ(303, page->status);
    // An unauthenticated page request is sent to the login page with `next` set to its path; the
    // root gets no `next`.
    EXPECT_EQ("/login?next=/now", page->get_header_value("Location"));
    EXPECT_EQ("/login", browser.Get("/")->get_header_value("Location"));
    clerkFormRuns = 0;
    const auto form = browser.Post("/test/clerk-form", {{"csrf", "anything"}});
    EXPECT_EQ(303, form->status);
    // A form posted without a session is redirected to /login?ended=1 and its handler never runs,
    // whatever csrf it carries.
    EXPECT_EQ("/login?ended=1", form->get_header_value("Location"));
    EXPECT_EQ(0, clerkFormRuns);
}

TEST(WebServer, LoginAndFormsWithoutTheirCsrfTokenAreRefused) {
    ConsoleRig rig({}, {}, PagesAndAClerkForm);
    Browser browser(rig.Port());
    const std::string loginToken = browser.LoginToken();
    // Neither an empty token nor a well-formed 64-character one that is not the cookie's may log
    // in.
    for (const std::string& token : {std::string(), std::string(64, '0')}) {
        SCOPED_TRACE("login token \"" + token + "\"");
        EXPECT_EQ(
            403,
            browser.Post("/login", {{"csrf", token}, {"user", "carl"}, {"password", kPassword}})
                ->status);
    }
    ASSERT_EQ(303, browser.LogIn("carl"));
    const std::string formToken = browser.FormToken();
    ASSERT_EQ(64u, formToken.size());
    clerkFormRuns = 0;
    Browser other(rig.Port());
    // A second browser logs in as another user only to obtain a valid token that belongs to a
    // different session.
    ASSERT_EQ(303, other.LogIn("ada"));
    const std::string othersToken = other.FormToken();
    // Each bad token is refused with 403 on the clerk form and on logout alike: missing, empty,
    // another live session's, and this browser's own login token; so the form token is bound to
    // this one session.
    for (const auto& [why, fields] : std::vector<std::pair<std::string, httplib::Params>>{
             {"none", {}},
             {"empty", {{"csrf", ""}}},
             {"another session's", {{"csrf", othersToken}}},
             {"the login form's", {{"csrf", loginToken}}}}) {
        SCOPED_TRACE(why);
        EXPECT_EQ(403, browser.Post("/test/clerk-form", fields)->status);
        EXPECT_EQ(403, browser.Post("/logout", fields)->status);
    }
    EXPECT_EQ(0, clerkFormRuns);
    EXPECT_EQ(303, browser.Post("/test/clerk-form", {{"csrf", formToken}})->status);
    EXPECT_EQ(1, clerkFormRuns);
    // The notice the form left is shown once, on the next page.
    EXPECT_NE(std::string::npos, browser.Get("/terminals")->body.find("id=\"notice\">done<"));
    // The second visit shows no notice, so a notice is consumed by the first page that displays
    // it.
    EXPECT_EQ(std::string::npos, browser.Get("/terminals")->body.find("id=\"notice\""));
}

TEST(WebServer, ARoleBelowWhatAPageOrFormTakesIsRefused) {
    ConsoleRig rig({}, {}, PagesAndAClerkForm);
    clerkFormRuns = 0;
    // Expected statuses for each user: vera is refused even the clerk form, carl passes it but is
    // refused the administrators' page and form, and ada passes all three.
    struct Case {
        std::string user;
        int clerkForm;
        int usersPage;   // the administrators'
        int removeForm;  // the administrators'
    };
    for (const Case& c :
         {Case{"vera", 403, 403, 403}, Case{"carl", 303, 403, 403}, Case{"ada", 303, 200, 303}}) {
        SCOPED_TRACE(c.user);
        Browser browser(rig.Port());
        ASSERT_EQ(303, browser.LogIn(c.user));
        const std::string token = browser.FormToken();
        EXPECT_EQ(c.clerkForm, browser.Post("/test/clerk-form", {{"csrf", token}})->status);
        EXPECT_EQ(c.usersPage, browser.Get("/users")->status);
        // Removing the nonexistent "nobody" is still answered by a redirect for an administrator;
        // the final user count of 3 shows that it removed no one.
        EXPECT_EQ(c.removeForm,
                  browser.Post("/users/remove", {{"csrf", token}, {"name", "nobody"}})->status);
        EXPECT_EQ(c.usersPage == 200,
                  browser.Get("/terminals")->body.find("href=\"/users\"") != std::string::npos)
            << "the navigation shows the Users page to administrators only";
    }
    // Only carl and ada reach the clerk form, hence 2 runs.
    EXPECT_EQ(2, clerkFormRuns);
    auto store = rig.Open(store::StoreAccess::ReadOnly);
    EXPECT_EQ(3u, store->Users().size());
}

// With 3 free failures and a 60 s first wait: three failures at t=0 give 401; carl, even with the
// right password, and ada from the same address get 429; still 429 at t=59; at t=60 a fourth
// failure is accepted as 401; the wait then doubles to 120 s, so it is 429 at t=120 and a success
// at t=180.
TEST(WebServer, FailedLoginsWaitPerNameAndPerAddressThenPass) {
    web::ServerLimits limits;
    limits.logins.freeFailures = 3;
    limits.logins.firstWait = 60;
    ConsoleRig rig({}, limits);
    Browser browser(rig.Port());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(401, browser.LogIn("carl", "wrong password " + std::to_string(i)));
    EXPECT_EQ(429, browser.LogIn("carl")) << "the right password waits too";
    EXPECT_EQ(429, browser.LogIn("ada")) << "another name from the same address waits";
    rig.Advance(59);
    EXPECT_EQ(429, browser.LogIn("carl"));
    rig.Advance(1);
    EXPECT_EQ(401, browser.LogIn("carl", "wrong again")) << "a fourth failure";
    rig.Advance(60);
    EXPECT_EQ(429, browser.LogIn("carl")) << "the wait doubled after it";
    rig.Advance(60);
    EXPECT_EQ(303, browser.LogIn("carl"));
    // A new browser from the same address logs in at once, so the success reset both the per-name
    // and the per-address counts.
    Browser again(rig.Port());
    EXPECT_EQ(303, again.LogIn("carl")) << "a success clears the count";
}

TEST(WebServer, UnknownNamesAndWrongPasswordsGetTheSameAnswer) {
    ConsoleRig rig;
    Browser browser(rig.Port());
    // The status plus 60 characters from the login message, so any difference in wording or code
    // between the two cases shows.
    const auto Message = [&browser](const std::string& user) {
        const std::string token = browser.LoginToken();
        const auto answer = browser.Post(
            "/login", {{"csrf", token}, {"user", user}, {"password", "not it at all"}});
        const size_t at = answer->body.find("id=\"login-message\">");
        return std::to_string(answer->status) + " " +
               (at == std::string::npos ? "" : answer->body.substr(at, 60));
    };
    // A real name with a wrong password and an unknown name must get identical answers, so the
    // page never reveals which names exist.
    EXPECT_EQ(Message("carl"), Message("nobody"));
}

// Idle limit 600 s, absolute limit 3600 s. Both sessions are used at t=599; busy is then used
// every 540 s up to t=3299, at which point idle has gone 2700 s unused and is ended; at t=3659
// busy is ended too, even though it was last used only 360 s before.
TEST(WebServer, SessionsEndWhenIdleWhenTooOldAndAtLogout) {
    web::ServerLimits limits;
    limits.sessions.idleSeconds = 600;
    limits.sessions.absoluteSeconds = 3600;
    ConsoleRig rig({}, limits);
    Browser idle(rig.Port());
    Browser busy(rig.Port());
    ASSERT_EQ(303, idle.LogIn("vera"));
    ASSERT_EQ(303, busy.LogIn("carl"));
    rig.Advance(599);
    EXPECT_EQ(200, idle.Get("/terminals")->status) << "used just before the idle limit";
    EXPECT_EQ(200, busy.Get("/terminals")->status);
    for (int i = 0; i < 5; ++i) {  // to 3299 s, short of the absolute limit
        rig.Advance(9 * 60);
        EXPECT_EQ(200, busy.Get("/terminals")->status);
    }
    EXPECT_EQ(303, idle.Get("/terminals")->status) << "idle past its limit";
    rig.Advance(6 * 60);
    EXPECT_EQ(303, busy.Get("/terminals")->status) << "past the absolute limit, however busy";

    Browser leaving(rig.Port());
    ASSERT_EQ(303, leaving.LogIn("ada"));
    const std::string token = leaving.FormToken();
    const std::string session = leaving.cookies["kelo_session"];
    const auto out = leaving.Post("/logout", {{"csrf", token}});
    EXPECT_EQ("/login?out=1", out->get_header_value("Location"));
    // After logout the browser no longer holds the session cookie; putting the old token back in
    // still gets a redirect to login, so the server itself dropped the session.
    EXPECT_EQ(0u, leaving.cookies.count("kelo_session"));
    leaving.cookies["kelo_session"] = session;
    EXPECT_EQ(303, leaving.Get("/terminals")->status) << "the old token is no use after logout";
}

TEST(WebServer, ARemovedUsersSessionEndsAndARoleChangeCountsAtOnce) {
    ConsoleRig rig;
    Browser vera(rig.Port());
    Browser carl(rig.Port());
    ASSERT_EQ(303, vera.LogIn("vera"));
    ASSERT_EQ(303, carl.LogIn("carl"));
    // The users are changed straight in the store while both sessions are live; each call returns
    // an empty string on success.
    auto store = rig.Open(store::StoreAccess::ReadWrite);
    ASSERT_EQ("", web::RemoveUser(*store, "vera", {"test", "2026-01-01T00:00:00", ""}));
    ASSERT_EQ("",
              web::SetRole(*store, "carl", web::Role::Admin, {"test", "2026-01-01T00:00:00", ""}));
    // vera's next request is sent to login, and carl reaches the administrators' page without
    // logging in again, so the role is read from the store on each request.
    EXPECT_EQ(303, vera.Get("/terminals")->status);
    EXPECT_EQ(200, carl.Get("/users")->status);
}

TEST(WebServer, LoginsFailuresLogoutsAndChangesAreAudited) {
    ConsoleRig rig({}, {}, PagesAndAClerkForm);
    Browser browser(rig.Port());
    ASSERT_EQ(401, browser.LogIn("carl", "not the password"));
    ASSERT_EQ(401, browser.LogIn("mallory", "not the password"));
    ASSERT_EQ(303, browser.LogIn("carl"));
    ASSERT_EQ(303, browser.Post("/test/clerk-form", {{"csrf", browser.FormToken()}})->status);
    ASSERT_EQ(303, browser.Post("/logout", {{"csrf", browser.FormToken()}})->status);
    std::vector<std::string> seen;
    auto store = rig.Open(store::StoreAccess::ReadOnly);
    // RecentAudit lists the newest entry first; inserting each at the front puts them oldest
    // first, the order compared below.
    for (const store::AuditEntry& a : store->RecentAudit(5))
        seen.insert(seen.begin(), a.actor + " " + a.action + " " + a.detail + " from " + a.client +
                                      " at " + a.at);
    // Every entry carries the rig's fixed time and the loopback client address.
    const std::string at = " from 127.0.0.1 at 2026-03-02T10:00:00";
    EXPECT_EQ((std::vector<std::string>{
                  "carl login-failed wrong password" + at, "mallory login-failed no such user" + at,
                  "carl login " + at, "carl test-change by a clerk" + at, "carl logout " + at}),
              seen);
}

TEST(WebServer, BehindAProxyTheForwardedAddressIsBelievedFromLoopbackAndPlainHttpRefused) {
    web::ServeSettings settings;
    settings.behindProxy = true;
    ConsoleRig rig(settings);
    Browser browser(rig.Port());
    // The forwarded chain has two addresses, and the audit must record the last one, not the
    // first.
    const httplib::Headers proxied = {{"X-Forwarded-For", "198.51.100.7, 203.0.113.9"},
                                      {"X-Forwarded-Proto", "https"}};
    const std::string token = browser.LoginToken();
    ASSERT_EQ(303, browser
                       .Post("/login", {{"csrf", token}, {"user", "vera"}, {"password", kPassword}},
                             proxied)
                       ->status);
    auto store = rig.Open(store::StoreAccess::ReadOnly);
    EXPECT_EQ("203.0.113.9", store->RecentAudit(1).at(0).client);
    // A request the proxy marks as plain HTTP is refused with 403.
    EXPECT_EQ(403, browser.Get("/terminals", {{"X-Forwarded-Proto", "http"}})->status);
}

}  // namespace
}  // namespace kelo::test
