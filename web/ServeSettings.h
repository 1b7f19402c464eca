#pragma once
// Where and how `kelo serve` listens. Only loopback unless the traffic is
// protected: TLS by the server itself (a certificate and its key), or a
// reverse proxy in front of it that terminates TLS (behind-proxy mode).

#include <cstddef>
#include <string>

namespace kelo::web {

struct ServeSettings {
    std::string host = "127.0.0.1";
    int port = 8080;      // 0: any free port (said on standard output)
    std::string tlsCert;  // PEM files; both or neither
    std::string tlsKey;
    // A reverse proxy terminates TLS: X-Forwarded-For and -Proto are believed
    // from a loopback peer only, and cookies are marked Secure.
    bool behindProxy = false;
    size_t threads = 8;
    size_t maxBody = 4 * 1024 * 1024;  // a form or an uploaded CSV

    bool Tls() const { return !tlsCert.empty(); }
    // Cookies only over HTTPS: under TLS, or behind a proxy that gives it.
    bool SecureCookies() const { return Tls() || behindProxy; }
};

// "ADDR:PORT" ("127.0.0.1:8080", "[::1]:8080", "0.0.0.0:8443") into host and
// port; raises cli::UsageError.
void ParseListen(const std::string& text, ServeSettings& settings);

// Why these settings must not be served ("" when they may): an address
// other than loopback without TLS or behind-proxy mode; a certificate
// without its key, or a key without its certificate.
std::string WhyNotServe(const ServeSettings& settings);

// Whether the address is a loopback one (127.0.0.0/8, ::1, "localhost").
bool IsLoopback(const std::string& host);

}  // namespace kelo::web
