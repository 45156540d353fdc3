// Key-based key derivation (NIST SP 800-108) on OpenSSL's "KBKDF", and the
// derivation of a computed app token from a stored one.
#include "redfish/client.h"

#include "crypto/crypto.h"
#include "crypto/cryptoruntime.h"
#include "runtime/hextext.h"
#include "runtime/memory.h"
#include "runtime/secretstring.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstring>

namespace redfish {

using zrsrv::crypto::Log;

namespace {

const char *const kModes[] = {"counter", "feedback", "double-pipeline"};
const char *const kMacs[] = {"HMAC", "CMAC", "KMAC128", "KMAC256"};
const size_t kAppTokenLength = 32;
const size_t kAppTokenBytes = 16;
const size_t kSha384Length = 48;

template <size_t N>
bool OneOf(const char *text, const char *const (&names)[N])
{
    for (const char *name : names)
        if (std::strcmp(text, name) == 0)
            return true;
    return false;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class KdfHandles {
public:
    ~KdfHandles()
    {
        EVP_KDF_CTX_free(context);
        EVP_KDF_free(kdf);
    }
    EVP_KDF *kdf = nullptr;
    EVP_KDF_CTX *context = nullptr;
};

// Bytes a derivation leaves behind are wiped whichever way it ends.
class WipedBytes {
public:
    WipedBytes(uint8_t *bytes, size_t length) : m_bytes(bytes), m_length(length) {}
    ~WipedBytes() { WipeMemory(m_bytes, m_length); }
    WipedBytes(const WipedBytes &) = delete;
    WipedBytes &operator=(const WipedBytes &) = delete;

private:
    uint8_t *m_bytes;
    size_t m_length;
};

} // namespace

ZRSRV_RC Client::KeyBasedKeyDeriveGeneric(const uint8_t *key, size_t keyLength, const uint8_t *salt,
                                          size_t saltLength, const uint8_t *info, size_t infoLength,
                                          const uint8_t *iv, size_t ivLength, uint8_t *out, size_t outLength,
                                          const char *digest, const char *mode, const char *mac)
{
    if (!key || !out || !outLength || !digest || !mode || !mac) {
        Log(ZRV_DEBUG_ERROR, "Invalid input parameters - key, out, alg, mode, or mac is NULL.\n");
        return Done(ZRSRV_RC_InvalidParameter);
    }
    if (!OneOf(mode, kModes)) {
        Log(ZRV_DEBUG_ERROR, "Unsupported KBKDF mode: %s. Supported modes: %s, %s, %s.\n", mode, kModes[0],
            kModes[1], kModes[2]);
        return Done(ZRSRV_RC_GeneralFailure);
    }
    if (!OneOf(mac, kMacs)) {
        Log(ZRV_DEBUG_ERROR, "Unsupported MAC algorithm: %s. Supported MACs: %s, %s, %s, %s.\n", mac, kMacs[0],
            kMacs[1], kMacs[2], kMacs[3]);
        return Done(ZRSRV_RC_GeneralFailure);
    }
    KdfHandles handles;
    handles.kdf = EVP_KDF_fetch(nullptr, "KBKDF", nullptr);
    if (!handles.kdf) {
        Log(ZRV_DEBUG_ERROR, "Failed to fetch KBKDF EVP_KDF_fetch.\n");
        return Done(ZRSRV_RC_GeneralFailure);
    }
    handles.context = EVP_KDF_CTX_new(handles.kdf);
    if (!handles.context) {
        Log(ZRV_DEBUG_ERROR, "Failed to create KDF context.\n");
        return Done(ZRSRV_RC_GeneralFailure);
    }
    OSSL_PARAM params[8];
    OSSL_PARAM *p = params;
    *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MODE, const_cast<char *>(mode), 0);
    *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MAC, const_cast<char *>(mac), 0);
    *p++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>(digest), 0);
    *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t *>(key), keyLength);
    if (salt && saltLength)
        *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t *>(salt), saltLength);
    if (info && infoLength)
        *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<uint8_t *>(info), infoLength);
    if (iv && ivLength)
        *p++ = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, const_cast<uint8_t *>(iv), ivLength);
    *p = OSSL_PARAM_construct_end();
    if (EVP_KDF_derive(handles.context, out, outLength, params) <= 0) {
        Log(ZRV_DEBUG_ERROR, "EVP_KDF_derive failed with mode=%s, mac=%s, digest=%s\n", mode, mac, digest);
        DebugPrintCryptoErrorMsg("EVP_KDF_derive");
        return Done(ZRSRV_RC_GeneralFailure);
    }
    return ZRSRV_RC_Success;
}

ZRSRV_RC Client::KeyBasedKeyDeriveAppToken(const char *token, size_t tokenLength, const char *label,
                                           size_t labelLength, const char *context, size_t contextLength,
                                           zrsrv::String &out)
{
    if (!token || !label || !context || tokenLength != kAppTokenLength) {
        Log(ZRV_DEBUG_ERROR, "Invalid parameters %s.\n", !token ? "token" : !label ? "label" : !context ? "context"
                                                                                                 : "tokenLength");
        return Done(ZRSRV_RC_InvalidParameter);
    }
    uint8_t key[kAppTokenBytes];
    const WipedBytes keyWiped(key, sizeof key);
    for (size_t i = 0; i < kAppTokenBytes; ++i) {
        const int high = HexValue(token[2 * i]), low = HexValue(token[2 * i + 1]);
        if (high < 0 || low < 0) {
            // A token that is not hexadecimal would derive from bytes it
            // does not hold.
            Log(ZRV_DEBUG_ERROR, "Invalid parameters %s.\n", "token");
            return Done(ZRSRV_RC_InvalidParameter);
        }
        key[i] = static_cast<uint8_t>(high << 4 | low);
    }

    uint8_t iv[kSha384Length];
    const WipedBytes ivWiped(iv, sizeof iv);
    EVP_MD_CTX *digest = EVP_MD_CTX_new();
    if (!digest) {
        Log(ZRV_DEBUG_ERROR, "Failed to create EVP_MD_CTX.\n");
        return Done(ZRSRV_RC_GeneralFailure);
    }
    EVP_MD *sha384 = EVP_MD_fetch(nullptr, "SHA384", nullptr);
    if (!sha384) {
        EVP_MD_CTX_free(digest);
        Log(ZRV_DEBUG_ERROR, "Failed to fetch SHA384 digest.\n");
        return Done(ZRSRV_RC_GeneralFailure);
    }
    unsigned int ivLength = 0;
    const bool hashed = EVP_DigestInit_ex(digest, sha384, nullptr) == 1 &&
                        EVP_DigestUpdate(digest, key, sizeof key) == 1 &&
                        EVP_DigestFinal_ex(digest, iv, &ivLength) == 1 && ivLength == sizeof iv;
    EVP_MD_free(sha384);
    EVP_MD_CTX_free(digest);
    if (!hashed) {
        Log(ZRV_DEBUG_ERROR, "DigestInit,DigestUpdate,DigestFinal failed.\n");
        return Done(ZRSRV_RC_GeneralFailure);
    }

    uint8_t derived[kAppTokenBytes];
    const WipedBytes derivedWiped(derived, sizeof derived);
    const ZRSRV_RC rc = KeyBasedKeyDeriveGeneric(
        key, sizeof key, reinterpret_cast<const uint8_t *>(label), labelLength,
        reinterpret_cast<const uint8_t *>(context), contextLength, iv, sizeof iv, derived, sizeof derived, "SHA384",
        "feedback", "HMAC");
    if (rc != ZRSRV_RC_Success) {
        Log(ZRV_DEBUG_ERROR, "KeyBasedKeyDeriveGeneric failed.\n");
        return Done(rc);
    }
    WipeString(out);
    out = LowerHexText(derived, sizeof derived);
    return Done(ZRSRV_RC_Success);
}

} // namespace redfish
