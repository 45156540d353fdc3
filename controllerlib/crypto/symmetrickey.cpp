#include "crypto/symmetrickey.h"

#include <cstring>

namespace zrsrv {
namespace crypto {

namespace {

const size_t kMaxKeyBytes = 32;

class SymmetricKeyImpl : public SymmetricKey::ImplBase {
public:
    explicit SymmetricKeyImpl(uint32_t algorithm)
    {
        memset(m_key, 0, sizeof m_key);
        SetAlgorithm(algorithm);
    }

    // The key bytes must not outlive the key object.
    ~SymmetricKeyImpl() override { WipeKeyBuffer(m_key, sizeof m_key); }

    ZRSRV_RC SetAlgorithm(uint32_t algorithm) override
    {
        m_algorithm = algorithm;
        // Size in bits / 8; capped at the key buffer so no identifier can
        // make the copies below run past it.
        const uint32_t length = algorithm >> 19;
        m_keyLength = static_cast<uint8_t>(length > kMaxKeyBytes ? kMaxKeyBytes : length);
        return ZRSRV_RC_Success;
    }

    uint32_t GetAlgorithm() const override { return m_algorithm; }
    size_t GetKeyLength() const override { return m_keyLength; }

    ZRSRV_RC GenerateKey() override
    {
        DebugTrace trace("crypto::SymmetricKeyImpl::GenerateKey");
        return GenerateRandomBytes(m_key, m_keyLength);
    }

    void SetKeyBytes(const void *bytes) override
    {
        if (bytes)
            memcpy(m_key, bytes, m_keyLength);
    }

    void GetKeyBytes(void *bytes) const override
    {
        if (bytes)
            memcpy(bytes, m_key, m_keyLength);
    }

    const unsigned char *GetKeyPointer() const override { return m_key; }
    ZRSRV_RC Reserved1() override { return ZRSRV_RC_NotSupported; }

private:
    uint32_t m_algorithm = 0;
    unsigned char m_key[kMaxKeyBytes];
    uint8_t m_keyLength = 0;
};

} // namespace

SymmetricKey::SymmetricKey(uint32_t algorithm)
{
    m_impl.Construct<SymmetricKeyImpl>(algorithm);
}

} // namespace crypto
} // namespace zrsrv
