#include "crypto/ecdh.h"

#include "crypto/symmetrickey.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <cstring>

namespace zrsrv {
namespace crypto {

namespace {

const size_t kSecretRoom = 128;
const size_t kPublicKeyLimit = 129;

class ECDHImpl : public ECDH::ImplBase {
public:
    ECDHImpl() { memset(m_secret, 0, sizeof m_secret); }

    ~ECDHImpl() override
    {
        EVP_PKEY_free(m_ownKey);
        EVP_PKEY_free(m_peerKey);
        WipeKeyBuffer(m_secret, sizeof m_secret);
        m_secretLength = 0;
    }

    ZRSRV_RC SetCurve(uint32_t algorithm) override
    {
        DebugTrace trace("crypto::ECDHImpl::SetCurve");
        if (algorithm != ALG_ECDH_P384)
            return ZRSRV_RC_GeneralFailure;
        m_curve = NID_secp384r1;
        return ZRSRV_RC_Success;
    }

    ZRSRV_RC GenerateKeyPair() override
    {
        DebugTrace trace("crypto::ECDHImpl::GenerateKeyPair");
        if (m_curve == 0 || m_ownKey)
            return ZRSRV_RC_InvalidOperation;
        m_ownKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", CurveName());
        if (!m_ownKey) {
            DebugPrintCryptoErrorMsg("crypto::ECDHImpl::GenerateKeyPair");
            return ZRSRV_RC_GeneralFailure;
        }
        return ZRSRV_RC_Success;
    }

    ZRSRV_RC Reserved1() override { return ZRSRV_RC_NotSupported; }
    size_t GetPublicKeyLimit() const override { return kPublicKeyLimit; }

    ZRSRV_RC ExportOurPublicKey(void *buffer, size_t &length) override
    {
        DebugTrace trace("crypto::ECDHImpl::ExportOurPublicKey");
        if (!m_ownKey)
            return ZRSRV_RC_InvalidOperation;
        size_t needed = 0;
        if (EVP_PKEY_get_octet_string_param(m_ownKey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &needed) != 1) {
            DebugPrintCryptoErrorMsg("crypto::ECDHImpl::ExportOurPublicKey");
            return ZRSRV_RC_GeneralFailure;
        }
        if (length < needed)
            return ZRSRV_RC_BufferTooSmall;
        if (EVP_PKEY_get_octet_string_param(m_ownKey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                            static_cast<unsigned char *>(buffer), length, &needed) != 1) {
            DebugPrintCryptoErrorMsg("crypto::ECDHImpl::ExportOurPublicKey");
            return ZRSRV_RC_GeneralFailure;
        }
        length = needed;
        return ZRSRV_RC_Success;
    }

    ZRSRV_RC Reserved2() override { return ZRSRV_RC_NotSupported; }

    ZRSRV_RC ImportPeerPublicKey(const void *point, size_t length) override
    {
        DebugTrace trace("crypto::ECDHImpl::ImportPeerPublicKey");
        if (m_curve == 0 || m_peerKey)
            return ZRSRV_RC_InvalidOperation;
        if (!point || length == 0 || length > kPublicKeyLimit)
            return ZRSRV_RC_GeneralFailure;
        EVP_PKEY *peer = DecodePoint(static_cast<const unsigned char *>(point), length);
        if (!peer) {
            DebugPrintCryptoErrorMsg("crypto::ECDHImpl::ImportPeerPublicKey");
            return ZRSRV_RC_GeneralFailure;
        }
        m_peerKey = peer;
        return ZRSRV_RC_Success;
    }

    ZRSRV_RC ComputeSharedSecret() override
    {
        DebugTrace trace("crypto::ECDHImpl::ComputeSharedSecret");
        if (!m_ownKey || !m_peerKey)
            return ZRSRV_RC_InvalidOperation;
        // A secret already computed stays; the state machine moves one way.
        if (m_secretLength != 0)
            return ZRSRV_RC_InvalidOperation;
        const size_t expected = (static_cast<size_t>(EVP_PKEY_get_bits(m_ownKey)) + 7) / 8;
        if (expected == 0 || expected > kSecretRoom)
            return ZRSRV_RC_GeneralFailure;
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_pkey(nullptr, m_ownKey, nullptr);
        size_t length = kSecretRoom;
        const bool ok = context && EVP_PKEY_derive_init(context) == 1 &&
                        EVP_PKEY_derive_set_peer(context, m_peerKey) == 1 &&
                        EVP_PKEY_derive(context, m_secret, &length) == 1 && length == expected;
        EVP_PKEY_CTX_free(context);
        if (!ok) {
            DebugPrintCryptoErrorMsg("crypto::ECDHImpl::ComputeSharedSecret");
            WipeKeyBuffer(m_secret, sizeof m_secret);
            m_secretLength = 0;
            return ZRSRV_RC_GeneralFailure;
        }
        m_secretLength = length;
        Log(ZRV_DEBUG_DETAIL, "crypto::ECDHImpl::ComputeSharedSecret: %lu bytes\n", static_cast<unsigned long>(length));
        return ZRSRV_RC_Success;
    }

    ZRSRV_RC DeriveKey(uint32_t kdf, SymmetricKey &key) override
    {
        DebugTrace trace("crypto::ECDHImpl::DeriveKey");
        if (m_secretLength == 0)
            return ZRSRV_RC_InvalidOperation;
        return crypto::DeriveKey(kdf, m_secret, m_secretLength, key);
    }

private:
    const char *CurveName() const { return OBJ_nid2sn(m_curve); }

    // Builds a public key from an encoded point; OpenSSL checks that the
    // point lies on the curve, and the public-key check refuses the rest.
    EVP_PKEY *DecodePoint(const unsigned char *point, size_t length) const
    {
        EVP_PKEY *key = nullptr;
        OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
        OSSL_PARAM *params = nullptr;
        EVP_PKEY_CTX *context = nullptr;
        if (builder && OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, CurveName(), 0) == 1 &&
            OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point, length) == 1)
            params = OSSL_PARAM_BLD_to_param(builder);
        if (params)
            context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        if (context && EVP_PKEY_fromdata_init(context) == 1)
            EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
        EVP_PKEY_CTX_free(context);
        context = key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr) : nullptr;
        if (key && (!context || EVP_PKEY_public_check(context) != 1)) {
            EVP_PKEY_free(key);
            key = nullptr;
        }
        EVP_PKEY_CTX_free(context);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(builder);
        return key;
    }

    EVP_PKEY *m_ownKey = nullptr;
    EVP_PKEY *m_peerKey = nullptr;
    int m_curve = 0;
    unsigned char m_secret[kSecretRoom];
    size_t m_secretLength = 0;
};

} // namespace

ECDH::ECDH()
{
    m_impl.Construct<ECDHImpl>();
}

} // namespace crypto
} // namespace zrsrv
