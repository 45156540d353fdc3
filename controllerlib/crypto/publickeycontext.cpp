/*
 * Holds one certificate, its public key and possibly the private key, and runs OpenSSL operations
 * on them. Both certificate imports end in ProcessCertificate, which extracts and classifies the
 * public key, checks a private key that came along and sets the self-signed and factory-default
 * flags; if it fails, the object is empty again. A separate private key can be added after that.
 * Validation, export, encryption and signing then work from the stored handles. The factory issuer
 * name is shared by all objects and is read during import, so changing it affects later imports
 * but not flags already set.
 */
#include "crypto/publickeycontext.h"

#include "crypto/legacyprovider.h"
#include "runtime/systempath.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <string>

namespace zrsrv {
namespace crypto {

namespace {

// The issuer of the controller's factory-default certificate: a setting
// whose built-in value is kept here.
const char kBuiltInFactoryIssuer[] =
    "C=ZZ, ST=Unset, L=Factory, O=Zol Management Controller, OU=Factory Default, CN=Zol Default Issuer";
// Compared as text with the output of NameLine, so a replacement must use the same field order,
// spacing and escaping.
std::string g_factoryIssuer = kBuiltInFactoryIssuer;

const char *const kTrustFiles[] = {"/etc/zol-ca.pem", "/etc/bmc-ca.pem"};

bool LooksLikePem(const void *data, size_t length)
{
    // The marker is 10 characters and sizeof counts its terminator, hence the minus 1. Data
    // shorter than 10 bytes, or with text before the marker, counts as not PEM.
    static const char marker[] = "-----BEGIN";
    return length >= sizeof marker - 1 && memcmp(data, marker, sizeof marker - 1) == 0;
}

bool FileExists(const std::string &path)
{
    // stat follows symbolic links, so a link to a regular file counts, while a directory does not.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Hands the caller's password to OpenSSL; without one an encrypted key
// fails instead of asking on the terminal.
int PassphraseCallback(char *buffer, size_t size, size_t *length, const OSSL_PARAM *, void *arg)
{
    const char *password = static_cast<const char *>(arg);
    // Returning 0 tells the decoder that no passphrase is available, which makes decoding of an
    // encrypted key fail.
    if (!password)
        return 0;
    const size_t n = strlen(password);
    // A password longer than OpenSSL's buffer is refused, since a truncated one would be a
    // different password. The copy carries no terminator; the length goes back separately.
    if (n > size)
        return 0;
    memcpy(buffer, password, n);
    *length = n;
    return 1;
}

// The name as one line: short field names, "name=value", ", " between
// parts, RFC 2253 escaping with quoting.
std::string NameLine(const X509_NAME *name)
{
    std::string text;
    // A null name, a failed allocation and a failed print all give an empty string, which
    // GetCertificateType treats as an unreadable name.
    BIO *bio = name ? BIO_new(BIO_s_mem()) : nullptr;
    if (!bio)
        return text;
    // The one-line style prints "CN = x"; taking out the SPC_EQ flag gives "CN=x", the form the
    // factory issuer is written in.
    const unsigned long flags = XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ;
    if (X509_NAME_print_ex(bio, name, 0, flags) >= 0) {
        char *data = nullptr;
        // The data belongs to the BIO and has no terminator, so it is copied by length before the
        // BIO is freed.
        const long length = BIO_get_mem_data(bio, &data);
        if (length > 0 && data)
            text.assign(data, static_cast<size_t>(length));
    }
    BIO_free(bio);
    return text;
}

// Maps a key to its identifier, with 0 for an unsupported one. The match is exact: RSA with 2048
// bits gives ALG_RSA2048, but RSA with 3072 bits and EC on P-256 both give 0, and
// ProcessCertificate then rejects the certificate.
uint32_t ClassifyKey(EVP_PKEY *key)
{
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        switch (EVP_PKEY_get_bits(key)) {
        case 1024:
            return ALG_RSA1024;
        case 2048:
            return ALG_RSA2048;
        case 4096:
            return ALG_RSA4096;
        default:
            return 0;
        }
    case EVP_PKEY_EC: {
        char group[64] = {0};
        size_t length = 0;
        // The curve is recognised by its group name, as P-384 has no key type of its own in
        // OpenSSL; a failed query also ends in 0.
        if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) == 1 &&
            strcmp(group, SN_secp384r1) == 0)
            return ALG_EC_P384;
        return 0;
    }
    default:
        return 0;
    }
}

class PublicKeyImpl : public PublicKeyContext::ImplBase {
public:
    ~PublicKeyImpl() override { Release(); }

    ZRSRV_RC ImportCertificate(const void *data, size_t length, uint32_t encoding) override
    {
        DebugTrace trace("crypto::PublicKeyImpl::ImportCertificate");
        // A loaded certificate is not replaced; a new one needs a new object. After a failed
        // import the members are empty, so another attempt is allowed.
        if (m_certificate)
            return ZRSRV_RC_InvalidOperation;
        // The memory BIO takes its length as an int, so anything above INT_MAX has to be turned
        // away before the cast.
        if (!data || length == 0 || length > INT_MAX)
            return ZRSRV_RC_InvalidDataFormat;
        if (encoding == ENCODING_AUTO)
            encoding = LooksLikePem(data, length) ? ENCODING_PEM : ENCODING_DER;
        // Stays null for an encoding that is neither PEM nor DER, so that case ends in the same
        // format error as a failed parse.
        X509 *certificate = nullptr;
        if (encoding == ENCODING_PEM) {
            BIO *bio = BIO_new_mem_buf(data, static_cast<int>(length));
            if (bio)
                certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
        } else if (encoding == ENCODING_DER) {
            // d2i_X509 advances the pointer it is given, so it works on a local copy.
            const unsigned char *p = static_cast<const unsigned char *>(data);
            certificate = d2i_X509(nullptr, &p, static_cast<long>(length));
        }
        if (!certificate) {
            Log(ZRV_DEBUG_ERROR, "crypto::ImportCertificate: X509 parse failed\n");
            DebugPrintCryptoErrorMsg("crypto::ImportCertificate");
            return ZRSRV_RC_InvalidDataFormat;
        }
        // From here the object owns the certificate, and ProcessCertificate frees it if the key
        // turns out to be unusable.
        m_certificate = certificate;
        return ProcessCertificate();
    }

    ZRSRV_RC Reserved1() override { return ZRSRV_RC_Success; }
    ZRSRV_RC ImportFromHandle(const void *) override { return ZRSRV_RC_NotSupported; }
    ZRSRV_RC Reserved2() override { return ZRSRV_RC_Success; }
    ZRSRV_RC ImportFromSmartCard() override { return ZRSRV_RC_NotSupported; }

    ZRSRV_RC ImportPFX(const void *data, size_t length, const char *password, uint32_t encoding) override
    {
        DebugTrace trace("crypto::PublicKeyImpl::ImportPFX");
        // A PFX can bring both certificate and key, so nothing may be loaded yet; overwriting a
        // handle would leak it.
        if (m_certificate || m_publicKey || m_privateKey)
            return ZRSRV_RC_InvalidOperation;
        if (!data || length == 0 || length > INT_MAX || encoding == ENCODING_PEM ||
            (encoding == ENCODING_AUTO && LooksLikePem(data, length)))
            return ZRSRV_RC_InvalidDataFormat;
        BIO *bio = BIO_new_mem_buf(data, static_cast<int>(length));
        PKCS12 *pkcs12 = bio ? d2i_PKCS12_bio(bio, nullptr) : nullptr;
        BIO_free(bio);
        if (!pkcs12) {
            Log(ZRV_DEBUG_ERROR, "crypto::ImportPFX: d2i_PKCS12_bio failed\n");
            DebugPrintCryptoErrorMsg("crypto::ImportPFX");
            return ZRSRV_RC_InvalidDataFormat;
        }
        EVP_PKEY *key = nullptr;
        X509 *certificate = nullptr;
        bool parsed = ParsePkcs12(pkcs12, password, &key, &certificate);
        // The order of these tests matters. The error has to be read before anything clears the
        // queue, and the legacy provider is loaded only when the first attempt failed for lack of
        // an algorithm, so a wrong password does not trigger it.
        if (!parsed && LastErrorIsUnsupportedAlgorithm() && LoadLegacyProvider()) {
            // Older files use RC2 or 3DES, which only the legacy provider has.
            ERR_clear_error();
            parsed = ParsePkcs12(pkcs12, password, &key, &certificate);
        }
        PKCS12_free(pkcs12);
        if (!parsed) {
            Log(ZRV_DEBUG_ERROR, "crypto::ImportPFX: PKCS12_parse failed\n");
            DebugPrintCryptoErrorMsg("crypto::ImportPFX");
            return ZRSRV_RC_InvalidDataFormat;
        }
        // A certificate is required but a key is not: a PFX without one imports successfully and
        // HasPrivateKey stays false.
        if (!certificate) {
            EVP_PKEY_free(key);
            Log(ZRV_DEBUG_ERROR, "crypto::ImportPFX: No certificate found\n");
            return ZRSRV_RC_InvalidDataFormat;
        }
        m_certificate = certificate;
        // Stored before ProcessCertificate runs, because that is where the pair is compared.
        m_privateKey = key;
        return ProcessCertificate();
    }

    ZRSRV_RC ImportPrivateKey(const void *data, size_t length, const char *password, uint32_t encoding) override
    {
        DebugTrace trace("crypto::PublicKeyImpl::ImportPrivateKey");
        // The certificate has to come first, since its public key is what the new key is checked
        // against. A second private key is refused.
        if (!m_publicKey || m_privateKey)
            return ZRSRV_RC_InvalidOperation;
        // The null test guards LooksLikePem, which would read the data. Null data falls through as
        // DER, skips decoding and is reported as a format error.
        if (encoding == ENCODING_AUTO)
            encoding = data && LooksLikePem(data, length) ? ENCODING_PEM : ENCODING_DER;
        EVP_PKEY *key = nullptr;
        if (data && length != 0 && (encoding == ENCODING_PEM || encoding == ENCODING_DER))
            key = DecodePrivateKey(data, length, password, encoding == ENCODING_PEM ? "PEM" : "DER");
        if (!key) {
            Log(ZRV_DEBUG_ERROR, "crypto::ImportPrivateKey: PKCS #8 import failed\n");
            DebugPrintCryptoErrorMsg("crypto::ImportPrivateKey");
            return ZRSRV_RC_InvalidDataFormat;
        }
        // EVP_PKEY_eq gives 1 for a match and 0 or a negative number otherwise, so comparing with
        // 1 also rejects keys of different types. The certificate stays loaded after a mismatch,
        // and the caller can try another key.
        if (EVP_PKEY_eq(m_publicKey, key) != 1) {
            EVP_PKEY_free(key);
            Log(ZRV_DEBUG_ERROR, "crypto::ImportPrivateKey: Private key doesn't match certificate\n");
            DebugPrintCryptoErrorMsg("crypto::ImportPrivateKey");
            return ZRSRV_RC_InvalidDataFormat;
        }
        m_privateKey = key;
        return ZRSRV_RC_Success;
    }

    bool HasCertificate() const override { return m_certificate != nullptr; }
    bool HasPublicKey() const override { return m_publicKey != nullptr; }
    bool HasPrivateKey() const override { return m_privateKey != nullptr; }
    uint32_t GetKeyType() const override { return m_keyType; }

    // Reports how the issuer signed the certificate, not what key the certificate holds: a P-384
    // certificate signed by an RSA authority gives KEYFAMILY_RSA. An algorithm outside the table
    // still returns success, with both outputs 0.
    ZRSRV_RC GetSignatureAlgorithm(uint32_t &keyFamily, uint32_t &digest) const override
    {
        keyFamily = 0;
        digest = 0;
        if (!m_certificate)
            return ZRSRV_RC_GeneralFailure;
        // RSA-PSS has digest 0 because its hash is kept in the signature parameters and the NID
        // does not tell it.
        static const struct {
            int nid;
            uint32_t family;
            uint32_t digest;
        } table[] = {
            {NID_md5WithRSAEncryption, KEYFAMILY_RSA, ALG_MD5},
            {NID_sha1WithRSAEncryption, KEYFAMILY_RSA, ALG_SHA1},
            {NID_sha256WithRSAEncryption, KEYFAMILY_RSA, ALG_SHA256},
            {NID_sha384WithRSAEncryption, KEYFAMILY_RSA, ALG_SHA384},
            {NID_sha512WithRSAEncryption, KEYFAMILY_RSA, ALG_SHA512},
            {NID_ecdsa_with_SHA1, KEYFAMILY_EC, ALG_SHA1},
            {NID_ecdsa_with_SHA256, KEYFAMILY_EC, ALG_SHA256},
            {NID_ecdsa_with_SHA384, KEYFAMILY_EC, ALG_SHA384},
            {NID_ecdsa_with_SHA512, KEYFAMILY_EC, ALG_SHA512},
            {NID_rsassaPss, KEYFAMILY_RSA_PSS, 0},
        };
        const int nid = X509_get_signature_nid(m_certificate);
        for (const auto &row : table) {
            if (row.nid == nid) {
                keyFamily = row.family;
                digest = row.digest;
                break;
            }
        }
        return ZRSRV_RC_Success;
    }

    ZRSRV_RC ExportCertificate(void *buffer, size_t &length, uint32_t format) const override
    {
        DebugTrace trace("crypto::PublicKeyImpl::ExportCertificate");
        if (format != ENCODING_DER)
            return ZRSRV_RC_InvalidDataFormat;
        if (!m_certificate)
            return ZRSRV_RC_GeneralFailure;
        // With a null output i2d_X509 just returns the encoded size. For a 900-byte certificate,
        // room for 800 gives InvalidSize and length keeps the value 800.
        const int size = i2d_X509(m_certificate, nullptr);
        if (size <= 0)
            return ZRSRV_RC_GeneralFailure;
        if (!buffer || length < static_cast<size_t>(size))
            return ZRSRV_RC_InvalidSize;
        // i2d_X509 moves this pointer past what it wrote, so the caller's buffer pointer is not
        // passed directly.
        unsigned char *p = static_cast<unsigned char *>(buffer);
        if (i2d_X509(m_certificate, &p) != size)
            return ZRSRV_RC_GeneralFailure;
        length = static_cast<size_t>(size);
        return ZRSRV_RC_Success;
    }

    // The handles stay owned by this object: callers must not free them or use them after it is
    // destroyed. Either one is null when not loaded.
    X509 *GetCertificateHandle() const override { return m_certificate; }
    EVP_PKEY *GetPrivateKeyHandle() const override { return m_privateKey; }
    bool IsSelfSigned() const override { return m_selfSigned; }
    bool IsDefaultCertificate() const override { return m_factoryDefault; }

    ZRSRV_RC ValidateCertificate() override
    {
        DebugTrace trace("crypto::PublicKeyImpl::ValidateCertificate");
        if (!m_certificate)
            return ZRSRV_RC_InvalidOperation;
        // Tested before self-signed because a certificate can be both, and then the
        // factory-default code is the one returned.
        if (m_factoryDefault)
            return ZRSRV_RC_DefaultCertificate;
        if (m_selfSigned)
            return ZRSRV_RC_SelfSignedCertificate;
        X509_STORE *store = X509_STORE_new();
        if (!store)
            return ZRSRV_RC_CertificateChainInvalid;
        // A missing trust file is skipped, and one that fails to load is logged without ending
        // validation, so the remaining sources still count.
        for (const char *file : kTrustFiles) {
            const std::string path = SystemPath(file);
            if (FileExists(path) && X509_STORE_load_file(store, path.c_str()) != 1) {
                Log(ZRV_DEBUG_WARNING, "crypto::ValidateCertificate: Can't load %s\n", path.c_str());
                DebugPrintCryptoErrorMsg("crypto::ValidateCertificate");
            }
        }
        X509_STORE_set_default_paths(store);
        // Drops errors left by loading the trust sources, so that what is logged later belongs to
        // the verification.
        ERR_clear_error();
        X509_STORE_CTX *context = X509_STORE_CTX_new();
        // Starts as a failure, and just a result of exactly 1 from X509_verify_cert changes it, so
        // setup errors are reported as an invalid chain too.
        ZRSRV_RC rc = ZRSRV_RC_CertificateChainInvalid;
        // The null argument means no extra certificates are supplied, so an intermediate authority
        // has to be found in the store.
        if (context && X509_STORE_CTX_init(context, store, m_certificate, nullptr) == 1) {
            if (X509_verify_cert(context) == 1) {
                Log(ZRV_DEBUG_DETAIL, "crypto::ValidateCertificate: Certificate verified\n");
                rc = ZRSRV_RC_Success;
            } else {
                DebugPrintX509StoreErrorMsg(context, "crypto::ValidateCertificate");
            }
        }
        // The context refers to the store, so it is freed first.
        X509_STORE_CTX_free(context);
        X509_STORE_free(store);
        return rc;
    }

    ZRSRV_RC Encrypt(const void *input, size_t length, void *output, size_t &outLength) override
    {
        DebugTrace trace("crypto::PublicKeyImpl::Encrypt");
        return RsaCipher(true, m_publicKey, input, length, output, outLength, "crypto::Encrypt");
    }

    ZRSRV_RC Decrypt(const void *input, size_t length, void *output, size_t &outLength) override
    {
        DebugTrace trace("crypto::PublicKeyImpl::Decrypt");
        return RsaCipher(false, m_privateKey, input, length, output, outLength, "crypto::Decrypt");
    }

    size_t GetSignatureSize() const override
    {
        // This is the largest size a signature can have. RSA fills it, 256 bytes for a 2048-bit
        // key, while a DER-encoded ECDSA signature may be shorter.
        return m_publicKey ? static_cast<size_t>(EVP_PKEY_get_size(m_publicKey)) : 0;
    }

    ZRSRV_RC SignMsgDigest(uint32_t digestAlgorithm, const void *digest, size_t digestLength, void *signature,
                           size_t &signatureLength) override
    {
        DebugTrace trace("crypto::PublicKeyImpl::SignMsgDigest");
        if (!m_privateKey)
            return ZRSRV_RC_InvalidOperation;
        EVP_PKEY_CTX *context = NewDigestContext(m_privateKey, digestAlgorithm, digestLength, true);
        // With a null signature EVP_PKEY_sign would answer a size query and report success, so
        // null is rejected first. signatureLength is the room on entry and the bytes written on
        // success.
        const bool ok = context && signature &&
                        EVP_PKEY_sign(context, static_cast<unsigned char *>(signature), &signatureLength,
                                      static_cast<const unsigned char *>(digest), digestLength) == 1;
        EVP_PKEY_CTX_free(context);
        if (!ok) {
            DebugPrintCryptoErrorMsg("crypto::SignMsgDigest");
            return ZRSRV_RC_GeneralFailure;
        }
        return ZRSRV_RC_Success;
    }

    ZRSRV_RC VerifyMsgDigest(uint32_t digestAlgorithm, const void *digest, size_t digestLength,
                             const void *signature, size_t signatureLength) override
    {
        DebugTrace trace("crypto::PublicKeyImpl::VerifyMsgDigest");
        if (!m_publicKey)
            return ZRSRV_RC_InvalidOperation;
        EVP_PKEY_CTX *context = NewDigestContext(m_publicKey, digestAlgorithm, digestLength, false);
        // EVP_PKEY_verify gives 0 for a mismatch and may give a negative number for other errors;
        // comparing with 1 makes all of them failures. A null context, from an unknown digest or a
        // wrong digest length, is also reported as an incorrect signature.
        const bool ok = context && signature &&
                        EVP_PKEY_verify(context, static_cast<const unsigned char *>(signature), signatureLength,
                                        static_cast<const unsigned char *>(digest), digestLength) == 1;
        EVP_PKEY_CTX_free(context);
        if (!ok) {
            DebugPrintCryptoErrorMsg("crypto::VerifyMsgDigest");
            return ZRSRV_RC_IncorrectSignature;
        }
        Log(ZRV_DEBUG_DETAIL, "crypto::VerifyMsgDigest: Signature verified\n");
        return ZRSRV_RC_Success;
    }

private:
    // Classifies the certificate's key; an unsupported key leaves the
    // context empty again so nothing half-imported is used.
    ZRSRV_RC ProcessCertificate()
    {
        // X509_get_pubkey returns a reference of its own, which is why Release frees the key as
        // well as the certificate.
        m_publicKey = X509_get_pubkey(m_certificate);
        if (!m_publicKey) {
            DebugPrintCryptoErrorMsg("crypto::ProcessCertificate");
            Release();
            return ZRSRV_RC_InvalidDataFormat;
        }
        m_keyType = ClassifyKey(m_publicKey);
        if (m_keyType == 0) {
            Log(ZRV_DEBUG_ERROR, "crypto::ProcessCertificate: Unknown public key type\n");
            Release();
            return ZRSRV_RC_InvalidAlgorithm;
        }
        // Applies to ImportPFX, the one path that sets the private key beforehand. A mismatch
        // discards the certificate too, unlike in ImportPrivateKey.
        if (m_privateKey && EVP_PKEY_eq(m_publicKey, m_privateKey) != 1) {
            Log(ZRV_DEBUG_ERROR, "crypto::ImportPFX: Private key doesn't match certificate\n");
            Release();
            return ZRSRV_RC_InvalidDataFormat;
        }
        GetCertificateType();
        return ZRSRV_RC_Success;
    }

    // Sets both flags by comparing the printed names; no signature is checked here. With subject
    // and issuer both "C=ZZ, CN=A" the certificate counts as self-signed.
    void GetCertificateType()
    {
        m_selfSigned = false;
        m_factoryDefault = false;
        const std::string subject = NameLine(X509_get_subject_name(m_certificate));
        const std::string issuer = NameLine(X509_get_issuer_name(m_certificate));
        if (subject.empty())
            Log(ZRV_DEBUG_ERROR, "crypto::PublicKeyImpl: Can't get certificate Subject\n");
        else
            Log(ZRV_DEBUG_DETAIL, "crypto::PublicKeyImpl: Subject: %.*s\n", static_cast<int>(subject.size()), subject.data());
        if (issuer.empty())
            Log(ZRV_DEBUG_ERROR, "crypto::PublicKeyImpl: Can't get certificate Issuer\n");
        else
            Log(ZRV_DEBUG_DETAIL, "crypto::PublicKeyImpl: Issuer:  %.*s\n", static_cast<int>(issuer.size()), issuer.data());
        // Two unreadable names would compare equal and pass for self-signed, so both flags stay
        // false if either is empty.
        if (subject.empty() || issuer.empty())
            return;
        if (subject == issuer) {
            m_selfSigned = true;
            Log(ZRV_DEBUG_DETAIL, "crypto::PublicKeyImpl: Self-signed certificate\n");
        }
        if (issuer == g_factoryIssuer) {
            m_factoryDefault = true;
            Log(ZRV_DEBUG_DETAIL, "crypto::PublicKeyImpl: Default Zol certificate\n");
        }
    }

    // Additional certificates in the file are freed here and not kept. On success the key and
    // certificate belong to the caller.
    bool ParsePkcs12(PKCS12 *pkcs12, const char *password, EVP_PKEY **key, X509 **certificate)
    {
        STACK_OF(X509) *chain = nullptr;
        const bool ok = PKCS12_parse(pkcs12, password, key, certificate, &chain) == 1;
        sk_X509_pop_free(chain, X509_free);
        return ok;
    }

    static bool LastErrorIsUnsupportedAlgorithm()
    {
        // Peeking leaves the error queued, so ImportPFX can still log it if there is no second
        // attempt.
        const unsigned long error = ERR_peek_last_error();
        const int reason = ERR_GET_REASON(error);
        // The general code is accepted from any library. The EVP reasons need the library test as
        // well, because each library numbers its own reasons and the same number can mean
        // something else elsewhere.
        return reason == ERR_R_UNSUPPORTED || (ERR_GET_LIB(error) == ERR_LIB_EVP &&
                                               (reason == EVP_R_UNSUPPORTED_ALGORITHM ||
                                                reason == EVP_R_UNSUPPORTED_CIPHER));
    }

    static EVP_PKEY *DecodePrivateKey(const void *data, size_t length, const char *password, const char *format)
    {
        EVP_PKEY *key = nullptr;
        // The decoder writes its result through the address of key, so key must outlive it. No key
        // type is given; ImportPrivateKey settles that by comparing with the certificate.
        OSSL_DECODER_CTX *decoder =
            OSSL_DECODER_CTX_new_for_pkey(&key, format, nullptr, nullptr, EVP_PKEY_KEYPAIR, nullptr, nullptr);
        if (!decoder)
            return nullptr;
        const unsigned char *p = static_cast<const unsigned char *>(data);
        size_t remaining = length;
        if (OSSL_DECODER_CTX_set_passphrase_cb(decoder, PassphraseCallback, const_cast<char *>(password)) != 1 ||
            OSSL_DECODER_from_data(decoder, &p, &remaining) != 1) {
            EVP_PKEY_free(key);
            key = nullptr;
        }
        OSSL_DECODER_CTX_free(decoder);
        return key;
    }

    // A key context for signing or verifying a precomputed digest: RSA keys
    // with PKCS #1 v1.5, the digest type named by the identifier, and a
    // digest of exactly that type's size.
    static EVP_PKEY_CTX *NewDigestContext(EVP_PKEY *key, uint32_t digestAlgorithm, size_t digestLength, bool sign)
    {
        const EVP_MD *md = GetMsgDigestType(digestAlgorithm);
        // The digest must have exactly the size of its algorithm: 32 bytes with SHA-256 pass,
        // while 20 bytes give no context and the caller fails.
        if (!md || digestLength != static_cast<size_t>(EVP_MD_get_size(md)))
            return nullptr;
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        // The init call has to come before the padding and digest settings, which apply to an
        // operation already chosen.
        bool ok = context && (sign ? EVP_PKEY_sign_init(context) : EVP_PKEY_verify_init(context)) == 1;
        // Padding exists for RSA alone; setting it on an EC key would fail and block ECDSA.
        if (ok && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA)
            ok = EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1;
        if (ok)
            ok = EVP_PKEY_CTX_set_signature_md(context, md) == 1;
        if (!ok) {
            EVP_PKEY_CTX_free(context);
            return nullptr;
        }
        return context;
    }

    ZRSRV_RC RsaCipher(bool encrypt, EVP_PKEY *key, const void *input, size_t length, void *output,
                       size_t &outLength, const char *tag)
    {
        // The two refusals differ: a key that is not loaded is an invalid operation, while an EC
        // key is not supported because this is RSA encryption.
        if (!key)
            return ZRSRV_RC_InvalidOperation;
        if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
            return ZRSRV_RC_NotSupported;
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        const unsigned char *in = static_cast<const unsigned char *>(input);
        unsigned char *out = static_cast<unsigned char *>(output);
        // A null output would turn the call into a size query that reports success, so it is
        // treated as a failure.
        bool ok = context && output;
        // No padding is set, so OpenSSL's default for RSA applies, PKCS #1 v1.5. It takes 11
        // bytes, which leaves at most 245 bytes of input for a 2048-bit key.
        if (ok && encrypt)
            ok = EVP_PKEY_encrypt_init(context) == 1 && EVP_PKEY_encrypt(context, out, &outLength, in, length) == 1;
        else if (ok)
            ok = EVP_PKEY_decrypt_init(context) == 1 && EVP_PKEY_decrypt(context, out, &outLength, in, length) == 1;
        EVP_PKEY_CTX_free(context);
        if (!ok) {
            DebugPrintCryptoErrorMsg(tag);
            return ZRSRV_RC_GeneralFailure;
        }
        return ZRSRV_RC_Success;
    }

    // Returns the object to its initial state, ready for another import. The free functions accept
    // null, so it works on a partly filled object.
    void Release()
    {
        X509_free(m_certificate);
        EVP_PKEY_free(m_publicKey);
        EVP_PKEY_free(m_privateKey);
        m_certificate = nullptr;
        m_publicKey = nullptr;
        m_privateKey = nullptr;
        m_keyType = 0;
        m_selfSigned = false;
        m_factoryDefault = false;
    }

    // After a successful import the certificate, public key and a non-zero key type are present
    // together; after a failed one all are cleared. The private key is optional and matches the
    // public key.
    X509 *m_certificate = nullptr;
    bool m_selfSigned = false;
    bool m_factoryDefault = false;
    uint32_t m_keyType = 0;
    EVP_PKEY *m_publicKey = nullptr;
    EVP_PKEY *m_privateKey = nullptr;
};

} // namespace

PublicKeyContext::PublicKeyContext()
{
    m_impl.Construct<PublicKeyImpl>();
}

void PublicKeyContext::SetFactoryDefaultIssuer(const char *issuer)
{
    // The text is copied, so the caller need not keep its string.
    g_factoryIssuer = issuer ? issuer : kBuiltInFactoryIssuer;
}

const char *PublicKeyContext::GetFactoryDefaultIssuer()
{
    // Points into the shared string, so the result is good until the next SetFactoryDefaultIssuer.
    return g_factoryIssuer.c_str();
}

} // namespace crypto
} // namespace zrsrv
