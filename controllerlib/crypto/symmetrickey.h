#pragma once
#include "crypto/crypto.h"
#include "crypto/inplaceimpl.h"

namespace zrsrv {
namespace crypto {

// An AES key: the algorithm identifier and up to 32 key bytes, which start
// at zero and are wiped when the key is destroyed.
class SymmetricKey {
public:
    class ImplBase {
    public:
        virtual ~ImplBase() = default;
        virtual ZRSRV_RC SetAlgorithm(uint32_t algorithm) = 0;
        virtual uint32_t GetAlgorithm() const = 0;
        virtual size_t GetKeyLength() const = 0;
        virtual ZRSRV_RC GenerateKey() = 0;
        virtual void SetKeyBytes(const void *bytes) = 0;
        virtual void GetKeyBytes(void *bytes) const = 0;
        virtual const unsigned char *GetKeyPointer() const = 0;
        virtual ZRSRV_RC Reserved1() = 0;
    };

    explicit SymmetricKey(uint32_t algorithm = ALG_AES256_GCM);

    ZRSRV_RC SetAlgorithm(uint32_t algorithm) { return m_impl.get()->SetAlgorithm(algorithm); }
    uint32_t GetAlgorithm() const { return m_impl.get()->GetAlgorithm(); }
    // Bytes: the identifier's size in bits / 8 (32 for AES-256), at most 32.
    size_t GetKeyLength() const { return m_impl.get()->GetKeyLength(); }
    ZRSRV_RC GenerateKey() { return m_impl.get()->GenerateKey(); }
    // Copy GetKeyLength() bytes in or out.
    void SetKeyBytes(const void *bytes) { m_impl.get()->SetKeyBytes(bytes); }
    void GetKeyBytes(void *bytes) const { m_impl.get()->GetKeyBytes(bytes); }
    const unsigned char *GetKeyPointer() const { return m_impl.get()->GetKeyPointer(); }

    ImplBase *operator->() { return m_impl.get(); }

private:
    InPlaceImpl<ImplBase, 64> m_impl;
};

} // namespace crypto
} // namespace zrsrv
