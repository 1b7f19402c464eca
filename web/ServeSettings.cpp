/*
 * Parses the --listen text into a host and a port, tells loopback addresses from others, and
 * decides whether a set of settings may be served. WhyNotServe uses IsLoopback, so that an address
 * other than loopback needs TLS or behind-proxy mode.
 */
#include "web/ServeSettings.h"

#include <arpa/inet.h>

#include <charconv>

#include "shared/UsageError.h"

namespace kelo::web {

void ParseListen(const std::string& text, ServeSettings& settings) {
    const auto bad = [&text](const std::string& why) {
        return cli::UsageError("--listen " + text + ": " + why +
                               " (ADDR:PORT: 127.0.0.1:8080, [::1]:8080, 0.0.0.0:8443)");
    };
    // The split is at the last colon, so the colons of an IPv6 address stay in the host:
    // "[::1]:8080" gives "[::1]" and "8080". ":8080" has its colon at position 0 and is refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) throw bad("no address and port");
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.back() != ']') throw bad("an IPv6 address is written in brackets");
        // The brackets are removed, so "[::1]" is kept as "::1".
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        throw bad("an IPv6 address is written in brackets");
    }
    const std::string portText = text.substr(colon + 1);
    int port = -1;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars must use the whole text, so "80x", "+80" and "" are refused. 0 is accepted and
    // means any free port.
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
        port < 0 || port > 65535)
        throw bad("the port is a number from 0 to 65535");
    in6_addr v6{};
    in_addr v4{};
    // "localhost" is the only name accepted; any other host has to be a literal IPv4 or IPv6
    // address.
    if (host != "localhost" && inet_pton(AF_INET, host.c_str(), &v4) != 1 &&
        inet_pton(AF_INET6, host.c_str(), &v6) != 1)
        throw bad("\"" + host + "\" is not an IP address");
    // The settings change only after every check has passed.
    settings.host = host;
    settings.port = port;
}

bool IsLoopback(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
    }
    return false;
}

std::string WhyNotServe(const ServeSettings& settings) {
    // Refused when exactly one of the two files is given.
    if (settings.tlsCert.empty() != settings.tlsKey.empty())
        return "--tls-cert and --tls-key go together: the certificate and its private key";
    if (!IsLoopback(settings.host) && !settings.Tls() && !settings.behindProxy)
        return "will not listen on " + settings.host +
               " without TLS: give the certificate and key (--tls-cert FILE --tls-key FILE, or "
               "tls_cert and tls_key in the configuration's [serve]), or run it behind a reverse "
               "proxy that terminates TLS (--behind-proxy, or behind_proxy = true); on its own "
               "it listens on 127.0.0.1";
    return {};
}

}  // namespace kelo::web
