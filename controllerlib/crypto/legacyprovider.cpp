#include "crypto/legacyprovider.h"

#include "crypto/crypto.h"

#include <openssl/provider.h>

#include <mutex>

namespace zrsrv {
namespace crypto {

bool LoadLegacyProvider()
{
    static std::once_flag once;
    static OSSL_PROVIDER *legacy = nullptr;
    std::call_once(once, [] {
        // Loading one provider explicitly stops the default one from being
        // loaded implicitly, so both are asked for.
        OSSL_PROVIDER_try_load(nullptr, "default", 1);
        legacy = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
        Log(legacy ? ZRV_DEBUG_DETAIL : ZRV_DEBUG_WARNING, "crypto::LoadLegacyProvider: legacy provider %s\n",
            legacy ? "loaded" : "not available");
    });
    return legacy != nullptr;
}

} // namespace crypto
} // namespace zrsrv
