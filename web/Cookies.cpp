/*
 * Builds the Set-Cookie values that every console cookie shares and reads one cookie from a
 * request's Cookie header. SetCookie and ClearCookie both end with Attributes, so a clearing value
 * matches the one that set the cookie.
 */
#include "web/Cookies.h"

namespace kelo::web {

namespace {

std::string Attributes(bool secure) {
    return std::string("; Path=/; HttpOnly; SameSite=Strict") + (secure ? "; Secure" : "");
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string SetCookie(std::string_view name, std::string_view value, bool secure) {
    return std::string(name) + "=" + std::string(value) + Attributes(secure);
}

std::string ClearCookie(std::string_view name, bool secure) {
    // An empty value with Max-Age=0 tells the browser to drop the cookie at once.
    return std::string(name) + "=; Max-Age=0" + Attributes(secure);
}

// Splits on ';' and trims spaces and tabs around each name and value. For example "a=1;
// kelo_session = x ;b" with name kelo_session gives "x". Pieces without '=' are skipped and the
// first matching name wins.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const size_t end = header.find(';');
        const std::string_view pair = Trimmed(header.substr(0, end));
        header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        if (Trimmed(pair.substr(0, equals)) == name)
            return std::string(Trimmed(pair.substr(equals + 1)));
    }
    return std::nullopt;
}

}  // namespace kelo::web
