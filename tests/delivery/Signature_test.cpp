// The webhook's signature against the published HMAC-SHA256 test vectors,
// and a receiver's check of it.

#include "delivery/Signature.h"

#include <gtest/gtest.h>

#include <string>

namespace kelo::delivery {
namespace {

// Builds `count` copies of one byte. The cast keeps values above 0x7F, such as 0xaa, as raw bytes.
std::string Bytes(size_t count, unsigned char value) {
    return std::string(count, static_cast<char>(value));
}

// Returns the bytes `from` through `to` inclusive, so `Counting(0x01, 0x19)` gives 25 bytes. The
// unsigned loop variable keeps `c <= to` from wrapping when `to` is 0xFF.
std::string Counting(unsigned char from, unsigned char to) {
    std::string bytes;
    for (unsigned c = from; c <= to; ++c) bytes += static_cast<char>(c);
    return bytes;
}

// `key` and `message` hold raw bytes. `hmac` is the expected digest as 64 lower-case hex
// characters.
struct Vector {
    const char* what;
    std::string key, message, hmac;
};

// RFC 4231, test cases 1, 2, 3, 4, 6 and 7 (5 is a truncated MAC).
TEST(Signature, MatchesThePublishedVectors) {
    // The keys cover short, binary and 25-byte keys, plus 131-byte keys that exceed SHA-256's
    // 64-byte block and so are hashed first, with messages shorter and longer than a block.
    const std::vector<Vector> vectors = {
        {"short key", Bytes(20, 0x0b), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"key shorter than the MAC", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"binary key and data", Bytes(20, 0xaa), Bytes(50, 0xdd),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"25-byte key", Counting(0x01, 0x19), Bytes(50, 0xcd),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"key longer than a block", Bytes(131, 0xaa),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"key and data longer than a block", Bytes(131, 0xaa),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    // Each vector checks the bare hex and the header form, which is that hex after a lower-case
    // "sha256=".
    for (const Vector& v : vectors) {
        EXPECT_EQ(HmacSha256Hex(v.key, v.message), v.hmac) << v.what;
        EXPECT_EQ(SignatureValue(v.key, v.message), "sha256=" + v.hmac) << v.what;
    }
}

TEST(Signature, AReceiverAcceptsOnlyTheSignatureOfTheExactBody) {
    const std::string key = "shared secret";
    const std::string body = R"({"clockings":[{"id":"c-1"}]})";
    const std::string good = SignatureValue(key, body);
    std::string upper = good;
    // Starting at 7 skips the seven characters of "sha256=", so only the hex digits are raised and
    // the prefix stays lower case.
    for (size_t i = 7; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));

    struct Case {
        const char* what;
        std::string key, body, value;
        bool matches;
    };
    // Only two values are accepted: the exact header and the same header with upper-case hex. A
    // one-byte or trailing-newline body change, another key, a missing or foreign prefix, hex two
    // characters short or one long, non-hex digits and an empty value are all refused.
    const std::vector<Case> cases = {
        {"as sent", key, body, good, true},
        {"upper-case hex", key, body, upper, true},
        {"body changed by one byte", key, R"({"clockings":[{"id":"c-2"}]})", good, false},
        {"body with a trailing line end", key, body + "\n", good, false},
        {"another key", "other secret", body, good, false},
        {"no prefix", key, body, good.substr(7), false},
        {"another algorithm's prefix", key, body, "sha1=" + good.substr(7), false},
        {"hex cut short", key, body, good.substr(0, good.size() - 2), false},
        {"hex with a character more", key, body, good + "0", false},
        {"not hex", key, body, "sha256=" + std::string(64, 'z'), false},
        {"empty", key, body, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SignatureMatches(c.key, c.body, c.value), c.matches) << c.what;
}

}  // namespace
}  // namespace kelo::delivery
