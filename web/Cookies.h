#pragma once
// The console's two cookies: the session's token once logged in, and the
// login form's token before (its CSRF token, which only this browser holds).
// Both HttpOnly (no script reads them), SameSite=Strict (no other site's
// page sends them), Path=/, and Secure when the console is reached over
// HTTPS (TLS, or behind a proxy that gives it). They last as long as the
// browser's session: the server decides when a session expires.

#include <optional>
#include <string>
#include <string_view>

namespace kelo::web {

constexpr std::string_view kSessionCookie = "kelo_session";
constexpr std::string_view kLoginCookie = "kelo_login";

// The Set-Cookie value that gives `name` this value.
std::string SetCookie(std::string_view name, std::string_view value, bool secure);
// The Set-Cookie value that removes `name`.
std::string ClearCookie(std::string_view name, bool secure);
// The value of cookie `name` in a Cookie header; nothing when absent.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

}  // namespace kelo::web
