#pragma once
#include "crypto/crypto.h"
#include "crypto/inplaceimpl.h"

namespace zrsrv {
namespace crypto {

// SHA-1/256/384/512, or the HMAC of the same when a key is given.
class MsgDigest {
public:
    class ImplBase {
    public:
        virtual ~ImplBase() = default;
        virtual size_t GetDigestSize() const = 0;
        virtual ZRSRV_RC Update(const void *data, size_t length) = 0;
        virtual ZRSRV_RC Finish(void *output, size_t outputSize) = 0;
    };

    // A non-null key of non-zero length makes this an HMAC whatever the
    // identifier's variant byte says.
    explicit MsgDigest(uint32_t algorithm, const void *key = nullptr, size_t keyLength = 0);

    size_t GetDigestSize() const { return m_impl.get()->GetDigestSize(); }
    // -1 without a context or when the library fails; a failed update makes
    // Finish fail too.
    ZRSRV_RC Update(const void *data, size_t length) { return m_impl.get()->Update(data, length); }
    ZRSRV_RC Finish(void *output, size_t outputSize) { return m_impl.get()->Finish(output, outputSize); }

    ImplBase *operator->() { return m_impl.get(); }

private:
    InPlaceImpl<ImplBase, 48> m_impl;
};

} // namespace crypto
} // namespace zrsrv
