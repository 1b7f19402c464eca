// The web console's small pieces: HTML escaping, listen addresses,
// passwords, cookie headers.

#include <gtest/gtest.h>

#include "shared/UsageError.h"
#include "web/Cookies.h"
#include "web/Html.h"
#include "web/Passwords.h"
#include "web/ServeSettings.h"

namespace kelo::web {
namespace {

// The five markup characters become entities and valid UTF-8 passes through. Each byte of a
// truncated, overlong or surrogate sequence becomes its own numeric reference, as 0xE9 becomes
// 233. NUL becomes a character reference, while tab and newline stay as they are.
TEST(Html, MarkupQuotesControlsBytesThatAreNotUtf8AndTimes) {
    const std::pair<std::string, std::string> cases[] = {
        {"<a href=\"x\">Tom & 'Jerry'</a>",
         "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;"},
        {"Müller Straße €", "Müller Straße €"},
        {"card \xE9\xFF end", "card &#233;&#255; end"},
        {"\xC3", "&#195;"},                      // a character cut short
        {"\xC0\xAF", "&#192;&#175;"},            // an overlong '/'
        {"\xED\xA0\x80", "&#237;&#160;&#128;"},  // a surrogate
        {std::string("a\0b", 3), "a&#9216;b"},
        {"tab\there\nline", "tab\there\nline"},
    };
    for (const auto& [text, html] : cases) EXPECT_EQ(html, Escape(text)) << text;
    // TimeText puts a space for the T, and text that is not a time is still escaped.
    EXPECT_EQ("2026-03-02 10:00:00", TimeText("2026-03-02T10:00:00"));
    EXPECT_EQ("never &amp; &lt;", TimeText("never & <"));
}

TEST(ServeSettings, ListenAddressesAndWhenTheyMayBeServed) {
    struct Case {
        std::string listen;
        std::string host;
        int port;
    };
    // IPv6 needs brackets, and port 0 is accepted. localhost is a name ParseListen takes.
    for (const Case& c :
         {Case{"127.0.0.1:8080", "127.0.0.1", 8080}, Case{"[::1]:0", "::1", 0},
          Case{"0.0.0.0:8443", "0.0.0.0", 8443}, Case{"localhost:9000", "localhost", 9000}}) {
        ServeSettings s;
        ParseListen(c.listen, s);
        EXPECT_EQ(c.host, s.host) << c.listen;
        EXPECT_EQ(c.port, s.port) << c.listen;
    }
    // Refused forms throw UsageError: a missing host or port, an empty port, a port above 65535,
    // trailing letters, another host name, an unclosed bracket, and unbracketed IPv6.
    for (const char* bad : {"8080", ":8080", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536",
                            "127.0.0.1:80x", "example.com:80", "[::1:80", "::1:80"}) {
        ServeSettings s;
        EXPECT_THROW(ParseListen(bad, s), cli::UsageError) << bad;
    }

    struct Serving {
        std::string host;
        std::string cert, key;
        bool proxy;
        bool allowed;
    };
    // Any address in 127/8, ::1 and IPv4-mapped loopback may be served plainly. Wildcard and
    // outside addresses need both a certificate and a key, or behindProxy. Half a TLS pair is
    // refused even on loopback.
    for (const Serving& c :
         {Serving{"127.0.0.1", "", "", false, true}, Serving{"127.1.2.3", "", "", false, true},
          Serving{"::1", "", "", false, true}, Serving{"::ffff:127.0.0.1", "", "", false, true},
          Serving{"0.0.0.0", "", "", false, false}, Serving{"::", "", "", false, false},
          Serving{"192.0.2.10", "", "", false, false},
          Serving{"0.0.0.0", "c.pem", "k.pem", false, true}, Serving{"0.0.0.0", "", "", true, true},
          Serving{"127.0.0.1", "c.pem", "", false, false},
          Serving{"127.0.0.1", "", "k.pem", false, false}}) {
        ServeSettings s;
        s.host = c.host;
        s.tlsCert = c.cert;
        s.tlsKey = c.key;
        s.behindProxy = c.proxy;
        EXPECT_EQ(c.allowed, WhyNotServe(s).empty()) << c.host << " " << WhyNotServe(s);
    }
    ServeSettings open;
    open.host = "0.0.0.0";
    // The refusal names both ways to permit a non-loopback address.
    const std::string why = WhyNotServe(open);
    EXPECT_NE(std::string::npos, why.find("--tls-cert")) << why;
    EXPECT_NE(std::string::npos, why.find("--behind-proxy")) << why;
}

TEST(Passwords, HashedWithArgon2idAndCheckedBack) {
    const std::string hash = HashPassword("correct horse battery");
    EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
    // The stored hash does not contain the password text.
    EXPECT_EQ(std::string::npos, hash.find("correct horse"));
    EXPECT_TRUE(PasswordMatches(hash, "correct horse battery"));
    EXPECT_FALSE(PasswordMatches(hash, "correct horse batter"));
    EXPECT_FALSE(PasswordMatches(hash, ""));
    EXPECT_NE(hash, HashPassword("correct horse battery")) << "each hash has its own salt";
    // A malformed hash gives false and does not throw.
    EXPECT_FALSE(PasswordMatches("not a hash", "correct horse battery"));
    EXPECT_FALSE(PasswordMatches("", ""));

    EXPECT_NE("", WhyPasswordRefused(""));
    // The cases put the bounds here: nine characters is refused and ten accepted, 1025 refused,
    // and the empty password refused.
    EXPECT_NE("", WhyPasswordRefused("nine char"));
    EXPECT_EQ("", WhyPasswordRefused("ten chars!"));
    EXPECT_NE("", WhyPasswordRefused(std::string(1025, 'x')));
}

TEST(Cookies, TheValueOfOneCookieAmongOthers) {
    // Pairs are split on semicolons, and spaces around names and values are trimmed.
    const std::string header = "theme=dark;kelo_session=abc ; kelo_login= def;empty=";
    EXPECT_EQ("abc", CookieValue(header, "kelo_session"));
    EXPECT_EQ("def", CookieValue(header, "kelo_login"));
    // A cookie set to nothing gives an empty string, unlike an absent one, which gives nullopt.
    // "kelo" does not match names it only begins.
    EXPECT_EQ("", CookieValue(header, "empty"));
    EXPECT_EQ(std::nullopt, CookieValue(header, "kelo"));
    EXPECT_EQ(std::nullopt, CookieValue("", "kelo_session"));
    // Max-Age=0 ends the cookie at once, and passing true adds Secure.
    EXPECT_EQ("kelo_session=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict; Secure",
              ClearCookie(kSessionCookie, true));
}

}  // namespace
}  // namespace kelo::web
