#pragma once
// A certificate authority made for one test, and a server certificate it
// signed for 127.0.0.1 and localhost, as PEM files. Each call makes new
// keys, so two calls are two authorities that trust nothing of each other.

#include <string>

namespace kelo::delivery::testing {

struct TestPki {
    std::string caFile;    // the authority's certificate: what a client trusts
    std::string certFile;  // the server's certificate
    std::string keyFile;   // the server's private key
};

// Writes ca.pem, server.pem and server-key.pem into `folder` (which must
// exist); `name` goes into the authority's common name, `serverNames` into
// the server certificate's subjectAltName. Raises std::runtime_error when
// OpenSSL fails.
TestPki MakeTestPki(const std::string& folder, const std::string& name = "Kelo test CA",
                    const std::string& serverNames = "IP:127.0.0.1,DNS:localhost");

}  // namespace kelo::delivery::testing
