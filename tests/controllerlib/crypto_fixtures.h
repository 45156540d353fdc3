#pragma once
// Keys, certificates and files made on the spot for the crypto and
// credential tests, so no binary fixture is committed.
#include <openssl/types.h>

#include <memory>
#include <string>
#include <vector>

namespace cryptotest {

using Bytes = std::vector<unsigned char>;

struct KeyFree {
    void operator()(EVP_PKEY *key) const;
};
struct CertFree {
    void operator()(X509 *cert) const;
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key RsaKey(int bits);
Key EcKey(const char *curve);
// An RSA public key of exactly that many bits with a random modulus: enough
// for a certificate that someone else signs, and instant at any size.
Key RsaPublicKey(int bits);

struct CertSpec {
    std::string commonName = "host.test";
    // Issuer name as "CN=..." parts; empty: the issuer certificate's subject
    // (or the subject itself when self-signed).
    long notBeforeDays = -1;
    long notAfterDays = 30;
    bool ca = false;
};

// A certificate for subjectKey; signed by issuerKey with issuer's subject as
// its issuer, or self-signed when issuer is null.
Cert MakeCert(const Key &subjectKey, const CertSpec &profile, const Cert *issuer, const Key &issuerKey,
              const char *digest = "SHA256");
// A certificate whose subject and issuer names are given as lines of
// "C=..,O=..,CN=.." (short names); signed by signingKey.
Cert MakeNamedCert(const Key &subjectKey, const std::string &subject, const std::string &issuer,
                   const Key &signingKey);

std::string CertPem(const Cert &cert);
Bytes CertDer(const Cert &cert);
// Unencrypted or password-encrypted private key.
std::string KeyPem(const Key &key, const char *password = nullptr);
Bytes KeyPkcs8Der(const Key &key, const char *password = nullptr);
// PKCS #12 with modern (AES, PBKDF2) or legacy (RC2-40, 3DES) protection.
Bytes Pfx(const Key &key, const Cert &cert, const char *password, bool legacy);

// A fresh directory under the temporary directory, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteFile(const std::string &path, const std::string &content);
void WriteFile(const std::string &path, const Bytes &content);
std::string ReadFile(const std::string &path);

} // namespace cryptotest
