/*
 * Builds a throwaway certificate chain with OpenSSL for tests that need a TLS receiver.
 * `MakeTestPki` makes a self-signed P-256 CA, then a server certificate signed by the CA key, and
 * writes the CA certificate, the server certificate and the server key as PEM files in `folder`.
 * Keys and certificates are held in `unique_ptr`s with OpenSSL deleters, so a throwing `Check`
 * frees them. Every extension is added before `X509_sign`, because the signature covers them.
 */
#include "TestPki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace kelo::delivery::testing {

namespace {

// These deleters let `unique_ptr` call the matching OpenSSL or C free function on every exit path.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct FileDeleter {
    void operator()(FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Turns a failed OpenSSL step into a `runtime_error` naming it, for example "test PKI: signing the
// CA failed".
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what + " failed");
}

// Generates a fresh EC key on the P-256 curve each call, so no two runs share keys.
Key NewKey() {
    Key key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

// The context pairs issuer and subject so that values like "hash" and "keyid" can be computed.
// "keyid" reads the issuer's subject key identifier, so that identifier must be added to the CA
// first. `X509_add_ext` keeps its own copy, so the local extension is freed either way.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "an extension");
    const int added = X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
    Check(added == 1, "adding an extension");
}

// A certificate for `key` named `commonName`, valid from an hour ago for a
// day, issued by `issuer` (itself when null).
Cert NewCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer) {
    Cert cert(X509_new());
    Check(cert != nullptr, "X509_new");
    // Version numbers are zero-based, so 2 means an X.509 v3 certificate, which extensions
    // require.
    Check(X509_set_version(cert.get(), 2) == 1, "setting the version");
    unsigned char serial[8];
    Check(RAND_bytes(serial, sizeof serial) == 1, "a serial number");
    // Clearing the top bit keeps the 8-byte serial a positive DER integer.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    Check(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())),
          "setting the serial number");
    // The serial is copied into the certificate, so the temporary bignum is freed here.
    BN_free(number);
    // Both times are relative to now: 3600 s back and 86400 s ahead. This allows for small clock
    // differences.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    Check(X509_set_pubkey(cert.get(), key) == 1, "setting the key");
    X509_NAME* subject = X509_get_subject_name(cert.get());
    Check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                     -1, 0) == 1,
          "naming the subject");
    // A null issuer reuses the subject's name, which makes the certificate self-issued.
    Check(X509_set_issuer_name(cert.get(),
                               issuer != nullptr ? X509_get_subject_name(issuer) : subject) == 1,
          "naming the issuer");
    return cert;
}

// Writes a certificate, a key, or both, whichever is non-null. The key goes out unencrypted
// because no cipher is given. The file closes when `file` leaves scope, even after a throw.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    std::unique_ptr<FILE, FileDeleter> file(std::fopen(path.c_str(), "w"));
    Check(file != nullptr, "opening a PEM file");
    if (cert != nullptr) Check(PEM_write_X509(file.get(), cert) == 1, "writing a certificate");
    if (key != nullptr)
        Check(PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
              "writing a key");
}

}  // namespace

// `name` becomes the CA's common name, and `serverNames` goes unchanged into the subjectAltName
// setting in OpenSSL config syntax. `folder` must already exist.
TestPki MakeTestPki(const std::string& folder, const std::string& name,
                    const std::string& serverNames) {
    const Key caKey = NewKey();
    const Cert ca = NewCertificate(caKey.get(), name, nullptr);
    AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // The CA is signed with its own key after its three extensions are set.
    Check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "signing the CA");

    const Key serverKey = NewKey();
    // The server's common name is fixed. Clients match against the subjectAltName entries added
    // below.
    const Cert server = NewCertificate(serverKey.get(), "127.0.0.1", ca.get());
    AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(server.get(), ca.get(), NID_subject_alt_name, serverNames.c_str());
    AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    Check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "signing the server's");

    // The three file names are fixed. A second call with the same folder overwrites them.
    TestPki pki{folder + "/ca.pem", folder + "/server.pem", folder + "/server-key.pem"};
    WritePem(pki.caFile, ca.get(), nullptr);
    WritePem(pki.certFile, server.get(), nullptr);
    WritePem(pki.keyFile, nullptr, serverKey.get());
    return pki;
}

}  // namespace kelo::delivery::testing
