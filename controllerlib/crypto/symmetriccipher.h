#pragma once
#include "crypto/crypto.h"
#include "crypto/inplaceimpl.h"

namespace zrsrv {
namespace crypto {

class SymmetricKey;

// AES-256 in CBC mode (PKCS #7 padding) or GCM mode, chosen by the bound
// key's variant byte. The key is not owned and must outlive the cipher.
// Output buffers must hold the input length (GCM) or the input length plus
// one block of 16 bytes (CBC, either direction).
class SymmetricCipher {
public:
    class ImplBase {
    public:
        virtual ~ImplBase() = default;
        virtual ZRSRV_RC SetKey(SymmetricKey *key) = 0;
        virtual ZRSRV_RC Encrypt(const void *input, size_t length, void *output, size_t &outLength,
                                 const void *iv, size_t ivLength) = 0;
        virtual ZRSRV_RC EncryptGCM(const void *input, size_t length, void *output, size_t &outLength,
                                    const void *iv, size_t ivLength, void *tag, size_t tagLength) = 0;
        virtual ZRSRV_RC Decrypt(const void *input, size_t length, void *output, size_t &outLength,
                                 const void *iv, size_t ivLength) = 0;
        virtual ZRSRV_RC DecryptGCM(const void *input, size_t length, void *output, size_t &outLength,
                                    const void *iv, size_t ivLength, const void *tag, size_t tagLength) = 0;
    };

    explicit SymmetricCipher(SymmetricKey *key = nullptr);

    ZRSRV_RC SetKey(SymmetricKey *key) { return m_impl.get()->SetKey(key); }
    ZRSRV_RC Encrypt(const void *input, size_t length, void *output, size_t &outLength, const void *iv,
                     size_t ivLength)
    {
        return m_impl.get()->Encrypt(input, length, output, outLength, iv, ivLength);
    }
    ZRSRV_RC EncryptGCM(const void *input, size_t length, void *output, size_t &outLength, const void *iv,
                        size_t ivLength, void *tag, size_t tagLength)
    {
        return m_impl.get()->EncryptGCM(input, length, output, outLength, iv, ivLength, tag, tagLength);
    }
    ZRSRV_RC Decrypt(const void *input, size_t length, void *output, size_t &outLength, const void *iv,
                     size_t ivLength)
    {
        return m_impl.get()->Decrypt(input, length, output, outLength, iv, ivLength);
    }
    // A wrong tag gives ZRSRV_RC_IncorrectGcmTag and leaves no plaintext in
    // the output.
    ZRSRV_RC DecryptGCM(const void *input, size_t length, void *output, size_t &outLength, const void *iv,
                        size_t ivLength, const void *tag, size_t tagLength)
    {
        return m_impl.get()->DecryptGCM(input, length, output, outLength, iv, ivLength, tag, tagLength);
    }

    ImplBase *operator->() { return m_impl.get(); }

private:
    InPlaceImpl<ImplBase, 48> m_impl;
};

} // namespace crypto
} // namespace zrsrv
