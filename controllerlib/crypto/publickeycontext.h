#pragma once
#include "crypto/crypto.h"
#include "crypto/inplaceimpl.h"

namespace zrsrv {
namespace crypto {

// A certificate with its public key and, optionally, the matching private
// key: import (X.509 DER/PEM, PKCS #12, PKCS #8 and PEM private keys), key
// classification, validation against the trust files, RSA encryption with
// PKCS #1 v1.5 and signing and verification of digests.
class PublicKeyContext {
public:
    class ImplBase {
    public:
        virtual ~ImplBase() = default;
        virtual ZRSRV_RC ImportCertificate(const void *data, size_t length, uint32_t encoding) = 0;
        virtual ZRSRV_RC Reserved1() = 0;
        virtual ZRSRV_RC ImportFromHandle(const void *handle) = 0;
        virtual ZRSRV_RC Reserved2() = 0;
        virtual ZRSRV_RC ImportFromSmartCard() = 0;
        virtual ZRSRV_RC ImportPFX(const void *data, size_t length, const char *password, uint32_t encoding) = 0;
        virtual ZRSRV_RC ImportPrivateKey(const void *data, size_t length, const char *password,
                                          uint32_t encoding) = 0;
        virtual bool HasCertificate() const = 0;
        virtual bool HasPublicKey() const = 0;
        virtual bool HasPrivateKey() const = 0;
        virtual uint32_t GetKeyType() const = 0;
        virtual ZRSRV_RC GetSignatureAlgorithm(uint32_t &keyFamily, uint32_t &digest) const = 0;
        virtual ZRSRV_RC ExportCertificate(void *buffer, size_t &length, uint32_t format) const = 0;
        virtual X509 *GetCertificateHandle() const = 0;
        virtual EVP_PKEY *GetPrivateKeyHandle() const = 0;
        virtual bool IsSelfSigned() const = 0;
        virtual bool IsDefaultCertificate() const = 0;
        virtual ZRSRV_RC ValidateCertificate() = 0;
        virtual ZRSRV_RC Encrypt(const void *input, size_t length, void *output, size_t &outLength) = 0;
        virtual ZRSRV_RC Decrypt(const void *input, size_t length, void *output, size_t &outLength) = 0;
        virtual size_t GetSignatureSize() const = 0;
        virtual ZRSRV_RC SignMsgDigest(uint32_t digestAlgorithm, const void *digest, size_t digestLength,
                                       void *signature, size_t &signatureLength) = 0;
        virtual ZRSRV_RC VerifyMsgDigest(uint32_t digestAlgorithm, const void *digest, size_t digestLength,
                                         const void *signature, size_t signatureLength) = 0;
    };

    PublicKeyContext();

    // encoding ENCODING_AUTO reads PEM when the data starts with
    // "-----BEGIN", DER otherwise. Accepted keys: RSA 1024/2048/4096 and EC
    // P-384; others give ZRSRV_RC_InvalidAlgorithm.
    ZRSRV_RC ImportCertificate(const void *data, size_t length, uint32_t encoding = ENCODING_AUTO)
    {
        return m_impl.get()->ImportCertificate(data, length, encoding);
    }
    // Platform certificate stores do not exist here: ZRSRV_RC_NotSupported.
    ZRSRV_RC ImportFromHandle(const void *handle) { return m_impl.get()->ImportFromHandle(handle); }
    ZRSRV_RC ImportFromSmartCard() { return m_impl.get()->ImportFromSmartCard(); }
    // DER PKCS #12 only; files with legacy encryption load OpenSSL's legacy
    // provider on first use.
    ZRSRV_RC ImportPFX(const void *data, size_t length, const char *password, uint32_t encoding = ENCODING_DER)
    {
        return m_impl.get()->ImportPFX(data, length, password, encoding);
    }
    // After the certificate: DER PKCS #8 (plain or encrypted) or a PEM
    // private key; it must match the certificate's public key.
    ZRSRV_RC ImportPrivateKey(const void *data, size_t length, const char *password,
                              uint32_t encoding = ENCODING_AUTO)
    {
        return m_impl.get()->ImportPrivateKey(data, length, password, encoding);
    }
    bool HasCertificate() const { return m_impl.get()->HasCertificate(); }
    bool HasPublicKey() const { return m_impl.get()->HasPublicKey(); }
    bool HasPrivateKey() const { return m_impl.get()->HasPrivateKey(); }
    // ALG_RSA1024/2048/4096, ALG_EC_P384, or 0.
    uint32_t GetKeyType() const { return m_impl.get()->GetKeyType(); }
    ZRSRV_RC GetSignatureAlgorithm(uint32_t &keyFamily, uint32_t &digest) const
    {
        return m_impl.get()->GetSignatureAlgorithm(keyFamily, digest);
    }
    // format must be ENCODING_DER; length is the room on entry.
    ZRSRV_RC ExportCertificate(void *buffer, size_t &length, uint32_t format = ENCODING_DER) const
    {
        return m_impl.get()->ExportCertificate(buffer, length, format);
    }
    X509 *GetCertificateHandle() const { return m_impl.get()->GetCertificateHandle(); }
    EVP_PKEY *GetPrivateKeyHandle() const { return m_impl.get()->GetPrivateKeyHandle(); }
    bool IsSelfSigned() const { return m_impl.get()->IsSelfSigned(); }
    bool IsDefaultCertificate() const { return m_impl.get()->IsDefaultCertificate(); }
    // 0 when the certificate chains to "/etc/zol-ca.pem", "/etc/bmc-ca.pem"
    // (under the system-path prefix) or the library's default locations;
    // ZRSRV_RC_DefaultCertificate / ZRSRV_RC_SelfSignedCertificate without
    // verification; ZRSRV_RC_CertificateChainInvalid otherwise.
    ZRSRV_RC ValidateCertificate() { return m_impl.get()->ValidateCertificate(); }
    // RSA with PKCS #1 v1.5 padding; outLength is the room on entry.
    ZRSRV_RC Encrypt(const void *input, size_t length, void *output, size_t &outLength)
    {
        return m_impl.get()->Encrypt(input, length, output, outLength);
    }
    ZRSRV_RC Decrypt(const void *input, size_t length, void *output, size_t &outLength)
    {
        return m_impl.get()->Decrypt(input, length, output, outLength);
    }
    size_t GetSignatureSize() const { return m_impl.get()->GetSignatureSize(); }
    // Signs a digest of the named algorithm (RSA: PKCS #1 v1.5; EC: ECDSA, DER).
    ZRSRV_RC SignMsgDigest(uint32_t digestAlgorithm, const void *digest, size_t digestLength, void *signature,
                           size_t &signatureLength)
    {
        return m_impl.get()->SignMsgDigest(digestAlgorithm, digest, digestLength, signature, signatureLength);
    }
    ZRSRV_RC VerifyMsgDigest(uint32_t digestAlgorithm, const void *digest, size_t digestLength,
                             const void *signature, size_t signatureLength)
    {
        return m_impl.get()->VerifyMsgDigest(digestAlgorithm, digest, digestLength, signature, signatureLength);
    }

    ImplBase *operator->() { return m_impl.get(); }

    // The issuer line (short names, "name=value" parts joined by ", ") of the
    // controller's factory-default certificate. A deployment setting: null
    // restores the built-in value.
    static void SetFactoryDefaultIssuer(const char *issuer);
    static const char *GetFactoryDefaultIssuer();

private:
    InPlaceImpl<ImplBase, 64> m_impl;
};

} // namespace crypto
} // namespace zrsrv
