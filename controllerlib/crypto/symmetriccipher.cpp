#include "crypto/symmetriccipher.h"

#include "crypto/symmetrickey.h"

#include <openssl/evp.h>

#include <climits>

namespace zrsrv {
namespace crypto {

namespace {

const char kTag[] = "crypto::SymmetricCipherImpl";

class SymmetricCipherImpl : public SymmetricCipher::ImplBase {
public:
    explicit SymmetricCipherImpl(SymmetricKey *key)
    {
        if (key)
            SetKey(key);
    }

    ~SymmetricCipherImpl() override { Cleanup(); }

    ZRSRV_RC SetKey(SymmetricKey *key) override
    {
        DebugTrace trace("crypto::SymmetricCipherImpl::SetKey");
        Cleanup();
        m_key = key;
        m_gcm = key && AlgorithmVariant(key->GetAlgorithm()) == VARIANT_GCM;
        if (!key)
            return ZRSRV_RC_Success;
        m_context = EVP_CIPHER_CTX_new();
        return m_context ? ZRSRV_RC_Success : ZRSRV_RC_GeneralFailure;
    }

    ZRSRV_RC Encrypt(const void *input, size_t length, void *output, size_t &outLength, const void *iv,
                     size_t ivLength) override
    {
        DebugTrace trace("crypto::SymmetricCipherImpl::Encrypt");
        return Run(false, true, input, length, output, outLength, iv, ivLength, nullptr, 0);
    }

    ZRSRV_RC EncryptGCM(const void *input, size_t length, void *output, size_t &outLength, const void *iv,
                        size_t ivLength, void *tag, size_t tagLength) override
    {
        DebugTrace trace("crypto::SymmetricCipherImpl::EncryptGCM");
        return Run(true, true, input, length, output, outLength, iv, ivLength, tag, tagLength);
    }

    ZRSRV_RC Decrypt(const void *input, size_t length, void *output, size_t &outLength, const void *iv,
                     size_t ivLength) override
    {
        DebugTrace trace("crypto::SymmetricCipherImpl::Decrypt");
        return Run(false, false, input, length, output, outLength, iv, ivLength, nullptr, 0);
    }

    ZRSRV_RC DecryptGCM(const void *input, size_t length, void *output, size_t &outLength, const void *iv,
                        size_t ivLength, const void *tag, size_t tagLength) override
    {
        DebugTrace trace("crypto::SymmetricCipherImpl::DecryptGCM");
        return Run(true, false, input, length, output, outLength, iv, ivLength, const_cast<void *>(tag),
                   tagLength);
    }

private:
    ZRSRV_RC Run(bool gcmCall, bool encrypt, const void *input, size_t length, void *output, size_t &outLength,
                 const void *iv, size_t ivLength, void *tag, size_t tagLength)
    {
        if (!m_key || !m_context)
            return ZRSRV_RC_InvalidOperation;
        if (gcmCall != m_gcm)
            return ZRSRV_RC_NotSupported;
        // OpenSSL takes a null IV as "keep the previous one" (CBC) or draws
        // one the caller never learns (GCM), a null output as additional
        // authenticated data and a null tag buffer as no tag at all: each
        // would report success for data that was never sealed or opened.
        if (!iv || (length != 0 && (!input || !output)) || (gcmCall && !tag))
            return ZRSRV_RC_GeneralFailure;
        if (length > INT_MAX - 32 || ivLength > INT_MAX || tagLength > INT_MAX)
            return ZRSRV_RC_GeneralFailure;
        ZRSRV_RC rc = EncryptionOperation(encrypt, static_cast<const unsigned char *>(input), static_cast<int>(length),
                                          static_cast<unsigned char *>(output), outLength,
                                          static_cast<const unsigned char *>(iv), static_cast<int>(ivLength),
                                          static_cast<unsigned char *>(tag), static_cast<int>(tagLength));
        if (rc != ZRSRV_RC_Success)
            DebugPrintCryptoErrorMsg(kTag);
        return rc;
    }

    ZRSRV_RC EncryptionOperation(bool encrypt, const unsigned char *input, int length, unsigned char *output,
                                 size_t &outLength, const unsigned char *iv, int ivLength, unsigned char *tag,
                                 int tagLength)
    {
        const int direction = encrypt ? 1 : 0;
        const EVP_CIPHER *cipher = m_gcm ? EVP_aes_256_gcm() : EVP_aes_256_cbc();
        // CBC reads exactly one block of IV; a shorter one would be read past.
        if (!m_gcm && ivLength < EVP_CIPHER_get_iv_length(cipher)) {
            Log(ZRV_DEBUG_ERROR, "crypto::SymmetricCipherImpl: IV too short\n");
            return ZRSRV_RC_GeneralFailure;
        }
        // The context is keyed once per key: later packets only set their
        // nonce. GCM seals and opens with the same key schedule; CBC needs
        // its own for each direction, and a new IV length keys it anew.
        const bool keyed = m_keyedIvLength == ivLength && (m_gcm || m_keyedDirection == direction);
        m_keyedIvLength = -1;
        if (keyed) {
            if (EVP_CipherInit_ex(m_context, nullptr, nullptr, nullptr, iv, direction) != 1) {
                Log(ZRV_DEBUG_ERROR, "crypto::SymmetricCipherImpl: EVP_CipherInit_ex[iv] failed\n");
                return ZRSRV_RC_GeneralFailure;
            }
        } else if (KeyContext(cipher, direction, iv, ivLength) != ZRSRV_RC_Success) {
            return ZRSRV_RC_GeneralFailure;
        }
        m_keyedIvLength = ivLength;
        m_keyedDirection = direction;
        int updated = 0;
        if (EVP_CipherUpdate(m_context, output, &updated, input, length) != 1) {
            Log(ZRV_DEBUG_ERROR, "crypto::SymmetricCipherImpl: EVP_CipherUpdate failed\n");
            return ZRSRV_RC_GeneralFailure;
        }
        outLength = static_cast<size_t>(updated);
        if (m_gcm && !encrypt && EVP_CIPHER_CTX_ctrl(m_context, EVP_CTRL_GCM_SET_TAG, tagLength, tag) != 1) {
            Log(ZRV_DEBUG_ERROR, "crypto::SymmetricCipherImpl: EVP_CTRL_GCM_SET_TAG failed\n");
            WipeOutput(output, outLength);
            return ZRSRV_RC_GeneralFailure;
        }
        int finished = 0;
        if (EVP_CipherFinal_ex(m_context, output + updated, &finished) != 1) {
            Log(ZRV_DEBUG_ERROR, "crypto::SymmetricCipherImpl: EVP_CipherFinal_ex failed\n");
            if (m_gcm && !encrypt) {
                // Plaintext that failed authentication is never handed out.
                WipeOutput(output, outLength);
                return ZRSRV_RC_IncorrectGcmTag;
            }
            return ZRSRV_RC_GeneralFailure;
        }
        outLength += static_cast<size_t>(finished);
        if (m_gcm && encrypt && EVP_CIPHER_CTX_ctrl(m_context, EVP_CTRL_GCM_GET_TAG, tagLength, tag) != 1) {
            Log(ZRV_DEBUG_ERROR, "crypto::SymmetricCipherImpl: EVP_CTRL_GCM_GET_TAG failed\n");
            return ZRSRV_RC_GeneralFailure;
        }
        return ZRSRV_RC_Success;
    }

    ZRSRV_RC KeyContext(const EVP_CIPHER *cipher, int direction, const unsigned char *iv, int ivLength)
    {
        if (EVP_CipherInit_ex(m_context, cipher, nullptr, nullptr, nullptr, direction) != 1) {
            Log(ZRV_DEBUG_ERROR, "crypto::SymmetricCipherImpl: EVP_CipherInit_ex[1] failed\n");
            return ZRSRV_RC_GeneralFailure;
        }
        if (m_gcm && EVP_CIPHER_CTX_ctrl(m_context, EVP_CTRL_GCM_SET_IVLEN, ivLength, nullptr) != 1) {
            Log(ZRV_DEBUG_ERROR, "crypto::SymmetricCipherImpl: EVP_CTRL_GCM_SET_IVLEN failed\n");
            return ZRSRV_RC_GeneralFailure;
        }
        if (EVP_CipherInit_ex(m_context, nullptr, nullptr, m_key->GetKeyPointer(), iv, direction) != 1) {
            Log(ZRV_DEBUG_ERROR, "crypto::SymmetricCipherImpl: EVP_CipherInit_ex[2] failed\n");
            return ZRSRV_RC_GeneralFailure;
        }
        return ZRSRV_RC_Success;
    }

    static void WipeOutput(unsigned char *output, size_t &outLength)
    {
        if (output)
            WipeMemory(output, outLength);
        outLength = 0;
    }

    void Cleanup()
    {
        EVP_CIPHER_CTX_free(m_context);
        m_context = nullptr;
        m_keyedIvLength = -1;
        m_keyedDirection = -1;
    }

    SymmetricKey *m_key = nullptr;
    bool m_gcm = false;
    EVP_CIPHER_CTX *m_context = nullptr;
    // What the context is keyed for; -1 while it holds no key.
    int m_keyedIvLength = -1;
    int m_keyedDirection = -1;
};

} // namespace

SymmetricCipher::SymmetricCipher(SymmetricKey *key)
{
    m_impl.Construct<SymmetricCipherImpl>(key);
}

} // namespace crypto
} // namespace zrsrv
