/*
 * Computes a hash or an HMAC through OpenSSL's EVP interface. The constructor picks the mode and
 * sets up one of two contexts, Update feeds it, and Finish writes the result and drops it. Having
 * no context is the single failure state: a failed setup, a failed Update and a completed Finish
 * all end there, and later calls report general failure. A new message therefore needs a new
 * object.
 */
#include "crypto/msgdigest.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace zrsrv {
namespace crypto {

namespace {

class MsgDigestImpl : public MsgDigest::ImplBase {
public:
    MsgDigestImpl(uint32_t algorithm, const void *key, size_t keyLength)
    {
        DebugTrace trace("crypto::MsgDigestImpl::MsgDigestImpl");
        const bool keyed = key && keyLength != 0;
        // A key overrides the variant in bits 8 to 15 and keeps the rest: 0x00AA12 keeps 0x12 in
        // the low byte while AA gives way to VARIANT_HMAC.
        if (keyed)
            algorithm = (algorithm & ~0xFF00u) | (VARIANT_HMAC << 8);
        const EVP_MD *md = GetMsgDigestType(algorithm);
        if (!md) {
            Log(ZRV_DEBUG_ERROR, "crypto::MsgDigestImpl: Invalid algorithm (0x%08X)\n", algorithm);
            return;
        }
        m_digestSize = static_cast<size_t>(EVP_MD_get_size(md));
        if (keyed)
            InitMac(md, key, keyLength);
        else
            InitDigest(md);
    }

    ~MsgDigestImpl() override
    {
        EVP_MD_CTX_free(m_digest);
        EVP_MAC_CTX_free(m_mac);
    }

    size_t GetDigestSize() const override { return m_digestSize; }

    ZRSRV_RC Update(const void *data, size_t length) override
    {
        DebugTrace trace("crypto::MsgDigestImpl::Update");
        if (!m_digest && !m_mac)
            return ZRSRV_RC_GeneralFailure;
        // Tested after the context, so an empty update succeeds on a live object, even with null
        // data, but still fails on a finished one.
        if (length == 0)
            return ZRSRV_RC_Success;
        const bool ok = m_digest ? EVP_DigestUpdate(m_digest, data, length) == 1
                                 : EVP_MAC_update(m_mac, static_cast<const unsigned char *>(data), length) == 1;
        if (!ok) {
            DebugPrintCryptoErrorMsg("crypto::MsgDigestImpl::Update");
            Release();
            return ZRSRV_RC_GeneralFailure;
        }
        return ZRSRV_RC_Success;
    }

    ZRSRV_RC Finish(void *output, size_t outputSize) override
    {
        DebugTrace trace("crypto::MsgDigestImpl::Finish");
        // A short buffer leaves the context alone, so the caller can retry: SHA-256 with room for
        // 20 bytes is refused, and a second call with 32 succeeds.
        if (outputSize < m_digestSize) {
            Log(ZRV_DEBUG_ERROR, "crypto::MsgDigestImpl::Finish: Buffer is too small (%lu < %lu)\n",
                static_cast<unsigned long>(outputSize), static_cast<unsigned long>(m_digestSize));
            return ZRSRV_RC_BufferTooSmall;
        }
        if (!m_digest && !m_mac)
            return ZRSRV_RC_GeneralFailure;
        bool ok;
        if (m_digest) {
            unsigned int written = 0;
            ok = EVP_DigestFinal_ex(m_digest, static_cast<unsigned char *>(output), &written) == 1;
        } else {
            size_t written = 0;
            ok = EVP_MAC_final(m_mac, static_cast<unsigned char *>(output), &written, outputSize) == 1;
        }
        // A context is finished once; later calls fail instead of answering
        // the digest of nothing.
        Release();
        if (!ok) {
            DebugPrintCryptoErrorMsg("crypto::MsgDigestImpl::Finish");
            return ZRSRV_RC_GeneralFailure;
        }
        return ZRSRV_RC_Success;
    }

private:
    void InitDigest(const EVP_MD *md)
    {
        m_digest = EVP_MD_CTX_new();
        if (!m_digest || EVP_DigestInit_ex(m_digest, md, nullptr) != 1) {
            Log(ZRV_DEBUG_ERROR, "crypto::MsgDigestImpl: EVP_DigestInit_ex failed\n");
            DebugPrintCryptoErrorMsg("crypto::MsgDigestImpl");
            Release();
        }
    }

    void InitMac(const EVP_MD *md, const void *key, size_t keyLength)
    {
        EVP_MAC *mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
        if (mac)
            m_mac = EVP_MAC_CTX_new(mac);
        // The MAC context holds its own reference to the algorithm, so the fetched one can go at
        // once.
        EVP_MAC_free(mac);
        // Length 0 makes OpenSSL measure the digest name with strlen.
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char *>(EVP_MD_get0_name(md)), 0),
            OSSL_PARAM_construct_end(),
        };
        if (!m_mac ||
            EVP_MAC_init(m_mac, static_cast<const unsigned char *>(key), keyLength, params) != 1) {
            Log(ZRV_DEBUG_ERROR, "crypto::MsgDigestImpl: HMAC initialization failed\n");
            DebugPrintCryptoErrorMsg("crypto::MsgDigestImpl");
            Release();
        }
    }

    // Nulling the pointers keeps the destructor from freeing twice and is what makes later calls
    // fail.
    void Release()
    {
        EVP_MD_CTX_free(m_digest);
        EVP_MAC_CTX_free(m_mac);
        m_digest = nullptr;
        m_mac = nullptr;
    }

    EVP_MD_CTX *m_digest = nullptr;
    EVP_MAC_CTX *m_mac = nullptr;
    // Stays set after Release, so the size can still be asked for after Finish; 0 for an unknown
    // algorithm.
    size_t m_digestSize = 0;
};

} // namespace

MsgDigest::MsgDigest(uint32_t algorithm, const void *key, size_t keyLength)
{
    m_impl.Construct<MsgDigestImpl>(algorithm, key, keyLength);
}

} // namespace crypto
} // namespace zrsrv
