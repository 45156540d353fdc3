/*
 * Builds keys, certificates and their encoded forms with OpenSSL, plus scratch files, for tests to
 * use. Both certificate makers start from the unsigned certificate of NewCert, fill in names and
 * sign last, because a signature covers everything set before it. The encoders write into a memory
 * BIO that BioText or BioBytes drains and frees. Keys and certificates are handed out in owning
 * pointers, and Check turns a failed step into a std::runtime_error.
 */
#include "crypto_fixtures.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

namespace cryptotest {

namespace {

void Check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test fixture: ") + what);
}

// Consumes the BIO. The pointer from BIO_get_mem_data refers to the BIO's own memory, so the text
// is copied before the BIO is freed.
std::string BioText(BIO *bio)
{
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(n));
    BIO_free(bio);
    return text;
}

// Frees the BIO through BioText. Zero bytes in DER survive the detour through a string because the
// length is explicit.
Bytes BioBytes(BIO *bio)
{
    const std::string text = BioText(bio);
    return Bytes(text.begin(), text.end());
}

// "C=US, O=Zol, CN=x" -> X509_NAME, in the given order.
X509_NAME *ParseName(const std::string &line)
{
    // The caller owns the returned name and must free it.
    X509_NAME *name = X509_NAME_new();
    std::stringstream parts(line);
    std::string part;
    // Every comma separates parts, so a value cannot contain one itself.
    while (std::getline(parts, part, ',')) {
        while (!part.empty() && part[0] == ' ')
            part.erase(0, 1);
        // Only the first '=' splits: "CN=a=b" gives field "CN" and value "a=b".
        const size_t eq = part.find('=');
        Check(eq != std::string::npos, "name part without '='");
        const std::string field = part.substr(0, eq), value = part.substr(eq + 1);
        // The arguments -1, -1, 0 measure the value by its terminator, append at the end and start
        // a new RDN, which keeps the order of the line.
        Check(X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char *>(value.c_str()), -1, -1, 0) == 1,
              "name entry");
    }
    return name;
}

// A null issuer makes the certificate its own issuer in the extension context.
void AddExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so the local extension still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509 *NewCert(const Key &subjectKey, long notBeforeDays, long notAfterDays)
{
    X509 *cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear, the positive serial fits in eight DER content bytes; otherwise DER
    // would put a zero byte in front.
    serial[0] &= 0x7F;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // Offsets count from now, in seconds: -1 day is -86400, so the certificate is already valid,
    // and 30 days is 2592000.
    X509_gmtime_adj(X509_getm_notBefore(cert), notBeforeDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert), notAfterDays * 86400L);
    X509_set_pubkey(cert, subjectKey.get());
    return cert;
}

} // namespace

// This drops one reference only; a certificate that carries the key keeps its own.
void KeyFree::operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
void CertFree::operator()(X509 *cert) const { X509_free(cert); }

Key RsaKey(int bits)
{
    // The variadic call reads the RSA size as a size_t, so a plain int must be cast.
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
    Check(key != nullptr, "RSA key");
    return Key(key);
}

Key EcKey(const char *curve)
{
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve);
    Check(key != nullptr, "EC key");
    return Key(key);
}

// Skips the search for primes, so there is no private half and the key cannot sign. The size
// should be a multiple of 8: 2048 bits give 256 random bytes.
Key RsaPublicKey(int bits)
{
    std::vector<unsigned char> modulus(static_cast<size_t>(bits / 8));
    RAND_bytes(modulus.data(), static_cast<int>(modulus.size()));
    // The set top bit gives the modulus its full bit length, and the set low bit makes it odd, as
    // a product of two odd primes would be.
    modulus.front() |= 0x80;
    modulus.back() |= 0x01;
    BIGNUM *n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM *e = BN_new();
    BN_set_word(e, 65537);
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
    // The builder only refers to n and e until this call, so they must stay alive up to here.
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *key = nullptr;
    Check(ctx && EVP_PKEY_fromdata_init(ctx) == 1 && EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1,
          "RSA public key");
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(n);
    BN_free(e);
    return Key(key);
}

// issuerKey is used only when issuer is given; a self-signed certificate is signed with
// subjectKey, which then must hold a private key.
Cert MakeCert(const Key &subjectKey, const CertSpec &profile, const Cert *issuer, const Key &issuerKey,
              const char *digest)
{
    X509 *cert = NewCert(subjectKey, profile.notBeforeDays, profile.notAfterDays);
    // This points into the certificate, so entries added to it take effect directly and it must
    // not be freed.
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Pevra Test"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(profile.commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->get()) : name);
    AddExtension(cert, issuer ? issuer->get() : nullptr, NID_basic_constraints, profile.ca ? "critical,CA:TRUE" : "CA:FALSE");
    if (profile.ca)
        AddExtension(cert, nullptr, NID_key_usage, "critical,keyCertSign,cRLSign");
    // X509_sign returns the signature length, hence the test for more than 0 instead of equal to
    // 1.
    Check(X509_sign(cert, issuer ? issuerKey.get() : subjectKey.get(), EVP_get_digestbyname(digest)) > 0, "sign");
    return Cert(cert);
}

// Names are plain text here, so the issuer name need not belong to the holder of signingKey. No
// extensions are added.
Cert MakeNamedCert(const Key &subjectKey, const std::string &subject, const std::string &issuer,
                   const Key &signingKey)
{
    X509 *cert = NewCert(subjectKey, -1, 30);
    X509_NAME *s = ParseName(subject), *i = ParseName(issuer);
    X509_set_subject_name(cert, s);
    X509_set_issuer_name(cert, i);
    // The setters copied both names.
    X509_NAME_free(s);
    X509_NAME_free(i);
    Check(X509_sign(cert, signingKey.get(), EVP_sha256()) > 0, "sign");
    return Cert(cert);
}

std::string CertPem(const Cert &cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    return BioText(bio);
}

Bytes CertDer(const Cert &cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    i2d_X509_bio(bio, cert.get());
    return BioBytes(bio);
}

std::string KeyPem(const Key &key, const char *password)
{
    BIO *bio = BIO_new(BIO_s_mem());
    // Without a password the cipher is null and the key is written in clear. With a null callback,
    // OpenSSL takes the last argument as a zero-terminated passphrase.
    Check(PEM_write_bio_PrivateKey(bio, key.get(), password ? EVP_aes_256_cbc() : nullptr, nullptr, 0, nullptr,
                                   const_cast<char *>(password)) == 1,
          "PEM key");
    return BioText(bio);
}

Bytes KeyPkcs8Der(const Key &key, const char *password)
{
    BIO *bio = BIO_new(BIO_s_mem());
    Check(i2d_PKCS8PrivateKey_bio(bio, key.get(), password ? EVP_aes_256_cbc() : nullptr, nullptr, 0, nullptr,
                                  const_cast<char *>(password)) == 1,
          "PKCS #8 key");
    return BioBytes(bio);
}

Bytes Pfx(const Key &key, const Cert &cert, const char *password, bool legacy)
{
    PKCS12 *p12 = nullptr;
    if (legacy) {
        // Made in a library context of its own, so the code under test
        // still has to find the legacy provider by itself.
        OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
        // RC2-40 comes from the legacy provider, while 3DES and SHA-1 need the default one, so
        // both are loaded.
        OSSL_PROVIDER *legacyProvider = OSSL_PROVIDER_load(ctx, "legacy");
        OSSL_PROVIDER *defaultProvider = OSSL_PROVIDER_load(ctx, "default");
        Check(legacyProvider && defaultProvider, "legacy provider for the fixture");
        // The key is protected with RC2-40 and the certificate with 3DES.
        p12 = PKCS12_create_ex(password, "test", key.get(), cert.get(), nullptr, NID_pbe_WithSHA1And40BitRC2_CBC,
                               NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 0, 0, 0, ctx, nullptr);
        OSSL_PROVIDER_unload(legacyProvider);
        OSSL_PROVIDER_unload(defaultProvider);
        OSSL_LIB_CTX_free(ctx);
    } else {
        p12 = PKCS12_create(password, "test", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0);
    }
    Check(p12 != nullptr, "PKCS #12");
    BIO *bio = BIO_new(BIO_s_mem());
    i2d_PKCS12_bio(bio, p12);
    PKCS12_free(p12);
    return BioBytes(bio);
}

TempDir::TempDir()
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pevra-crypto-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    Check(mkdtemp(buffer.data()) != nullptr, "temporary directory");
    m_path = buffer.data();
}

TempDir::~TempDir()
{
    // FTW_DEPTH visits contents before their directory, which must be empty to be removed.
    // FTW_PHYS removes symbolic links themselves instead of following them.
    nftw(
        m_path.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

void WriteFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
    Check(out.good(), "write file");
}

void WriteFile(const std::string &path, const Bytes &content)
{
    WriteFile(path, std::string(content.begin(), content.end()));
}

std::string ReadFile(const std::string &path)
{
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace cryptotest
