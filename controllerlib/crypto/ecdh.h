#pragma once
#include "crypto/crypto.h"
#include "crypto/inplaceimpl.h"

namespace zrsrv {
namespace crypto {

class SymmetricKey;

// Ephemeral elliptic-curve Diffie-Hellman on P-384. The object moves from
// empty through curve set, key pair, peer key and secret to derived key;
// each step refuses to run twice. The secret is wiped on destruction.
class ECDH {
public:
    class ImplBase {
    public:
        virtual ~ImplBase() = default;
        virtual ZRSRV_RC SetCurve(uint32_t algorithm) = 0;
        virtual ZRSRV_RC GenerateKeyPair() = 0;
        virtual ZRSRV_RC Reserved1() = 0;
        virtual size_t GetPublicKeyLimit() const = 0;
        virtual ZRSRV_RC ExportOurPublicKey(void *buffer, size_t &length) = 0;
        virtual ZRSRV_RC Reserved2() = 0;
        virtual ZRSRV_RC ImportPeerPublicKey(const void *point, size_t length) = 0;
        virtual ZRSRV_RC ComputeSharedSecret() = 0;
        virtual ZRSRV_RC DeriveKey(uint32_t kdf, SymmetricKey &key) = 0;
    };

    ECDH();

    // ALG_ECDH_P384 only; anything else gives -1.
    ZRSRV_RC SetCurve(uint32_t algorithm) { return m_impl.get()->SetCurve(algorithm); }
    ZRSRV_RC GenerateKeyPair() { return m_impl.get()->GenerateKeyPair(); }
    // Largest encoded public key (129 bytes).
    size_t GetPublicKeyLimit() const { return m_impl.get()->GetPublicKeyLimit(); }
    // Uncompressed point 0x04 || X || Y (97 bytes on P-384); length is the
    // buffer's room on entry and the bytes written on success.
    ZRSRV_RC ExportOurPublicKey(void *buffer, size_t &length)
    {
        return m_impl.get()->ExportOurPublicKey(buffer, length);
    }
    // A point that does not decode or is not on the curve gives -1.
    ZRSRV_RC ImportPeerPublicKey(const void *point, size_t length)
    {
        return m_impl.get()->ImportPeerPublicKey(point, length);
    }
    ZRSRV_RC ComputeSharedSecret() { return m_impl.get()->ComputeSharedSecret(); }
    ZRSRV_RC DeriveKey(uint32_t kdf, SymmetricKey &key) { return m_impl.get()->DeriveKey(kdf, key); }

    ImplBase *operator->() { return m_impl.get(); }

private:
    InPlaceImpl<ImplBase, 192> m_impl;
};

} // namespace crypto
} // namespace zrsrv
