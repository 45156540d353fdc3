#include "crypto/crypto.h"

#include "crypto/msgdigest.h"
#include "crypto/symmetrickey.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace zrsrv {
namespace crypto {

namespace {

struct ModuleState {
    bool ready;
    std::recursive_mutex *mutex;
};

ModuleState g_module;
pthread_once_t g_initOnce = PTHREAD_ONCE_INIT;

void InitializeBackEnd()
{
    Log(ZRV_DEBUG_TRACE, "crypto::Initialize: Using %s version\n", OpenSSL_version(OPENSSL_VERSION));
}

void InitializeOnce()
{
    g_module.ready = false;
    // Lives until the process ends: the module has no clean-up.
    g_module.mutex = new std::recursive_mutex;
    InitializeBackEnd();
    g_module.ready = true;
    Log(ZRV_DEBUG_TRACE, "crypto::Initialize: Cryptography module ready\n");
}

// The fixed 31-byte input block of the channel key derivation: counter 1,
// label, separator, context and the output size in bits (512), integers
// little-endian.
const size_t kYolfBlockSize = 31;
void BuildYolfBlock(unsigned char block[kYolfBlockSize])
{
    static const char label[] = "KIVO_KDF";
    static const char context[] = "Zol and Server";
    memset(block, 0, kYolfBlockSize);
    block[0] = 1;
    memcpy(block + 4, label, 8);
    memcpy(block + 13, context, 14);
    block[27] = 0x00;
    block[28] = 0x02;
}

} // namespace

const char *GetBackEndName()
{
    return "openssl";
}

ZRSRV_RC Initialize()
{
    DebugTrace trace("crypto::Initialize");
    CallOnce(&g_initOnce, InitializeOnce);
    if (g_module.ready)
        return ZRSRV_RC_Success;
    Log(ZRV_DEBUG_ERROR, "crypto::Initialize: Cryptography module initialization failed\n");
    return ZRSRV_RC_GeneralFailure;
}

ZRSRV_RC GenerateRandomBytes(void *buffer, size_t length)
{
    DebugTrace trace("crypto::GenerateRandomBytes");
    if (!g_module.ready)
        return ZRSRV_RC_GeneralFailure;
    if (length == 0)
        return ZRSRV_RC_Success;
    if (!buffer || length > INT32_MAX)
        return ZRSRV_RC_GeneralFailure;
    std::lock_guard<std::recursive_mutex> lock(*g_module.mutex);
    if (RAND_bytes(static_cast<unsigned char *>(buffer), static_cast<int>(length)) != 1) {
        DebugPrintCryptoErrorMsg("crypto::GenerateRandomBytes");
        return ZRSRV_RC_GeneralFailure;
    }
    return ZRSRV_RC_Success;
}

ZRSRV_RC CreateMsgDigest(uint32_t algorithm, const void *data, size_t dataLength, void *output,
                         size_t outputSize, const void *key, size_t keyLength)
{
    DebugTrace trace("crypto::CreateMsgDigest");
    if (!g_module.ready)
        return ZRSRV_RC_GeneralFailure;
    MsgDigest digest(algorithm, key, keyLength);
    ZRSRV_RC rc = digest.Update(data, dataLength);
    if (rc != ZRSRV_RC_Success)
        return rc;
    return digest.Finish(output, outputSize);
}

ZRSRV_RC DeriveKey_YOLF(const void *secret, size_t secretLength, void *output, size_t outputLength)
{
    DebugTrace trace("crypto::DeriveKey_YOLF");
    if (outputLength != 32)
        return ZRSRV_RC_InvalidSize;
    // SHA-384 of the secret in a zeroed 64-byte buffer: as an HMAC key this
    // equals the 48 bytes alone.
    unsigned char key[64] = {0};
    unsigned char block[kYolfBlockSize];
    unsigned char mac[64];
    ZRSRV_RC rc = CreateMsgDigest(ALG_SHA384, secret, secretLength, key, 48);
    if (rc == ZRSRV_RC_Success) {
        BuildYolfBlock(block);
        rc = CreateMsgDigest(ALG_HMAC_SHA512, block, sizeof block, mac, sizeof mac, key, sizeof key);
        if (rc == ZRSRV_RC_Success)
            memcpy(output, mac, 32);
    }
    WipeKeyBuffer(mac, sizeof mac);
    WipeKeyBuffer(block, sizeof block);
    WipeKeyBuffer(key, sizeof key);
    return rc;
}

ZRSRV_RC DeriveKey(uint32_t kdf, const void *secret, size_t secretLength, SymmetricKey &key)
{
    DebugTrace trace("crypto::DeriveKey");
    unsigned char scratch[32];
    const size_t length = key.GetKeyLength();
    if (length > sizeof scratch)
        return ZRSRV_RC_InvalidSize;
    ZRSRV_RC rc;
    switch (kdf) {
    case KDF_SECRET:
        memset(scratch, 0, sizeof scratch);
        if (secret)
            memcpy(scratch, secret, secretLength < length ? secretLength : length);
        rc = ZRSRV_RC_Success;
        break;
    case KDF_YOLF:
        rc = DeriveKey_YOLF(secret, secretLength, scratch, length);
        break;
    default:
        rc = ZRSRV_RC_InvalidAlgorithm;
        break;
    }
    if (rc == ZRSRV_RC_Success)
        key.SetKeyBytes(scratch);
    WipeKeyBuffer(scratch, sizeof scratch);
    return rc;
}

const EVP_MD *GetMsgDigestType(uint32_t algorithm)
{
    // The variant byte (plain or HMAC) does not change the digest.
    switch (algorithm & ~0xFF00u) {
    case ALG_SHA1:
        return EVP_sha1();
    case ALG_SHA256:
        return EVP_sha256();
    case ALG_SHA384:
        return EVP_sha384();
    case ALG_SHA512:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

void WipeKeyBuffer(void *buffer, size_t length)
{
    volatile unsigned char *p = static_cast<volatile unsigned char *>(buffer);
    while (length--)
        *p++ = 0xFF;
}

} // namespace crypto
} // namespace zrsrv

using zrsrv::crypto::Log;

bool IsOpenSSL3OrLater()
{
    // "OpenSSL 3.0.2 15 Mar 2022": the word after the first blank.
    const char *text = OpenSSL_version(OPENSSL_VERSION);
    const char *blank = text ? strchr(text, ' ') : nullptr;
    int major = 0, minor = 0, patch = 0;
    if (!blank || sscanf(blank + 1, "%d.%d.%d", &major, &minor, &patch) != 3)
        return false;
    return major > 2;
}

void DebugPrintCryptoErrorMsg(const char *tag)
{
    unsigned long error;
    while ((error = ERR_get_error()) != 0) {
        char text[512];
        ERR_error_string_n(error, text, sizeof text);
        Log(ZRV_DEBUG_ERROR, "%s: %s\n", tag ? tag : "", text);
    }
}

void DebugPrintX509StoreErrorMsg(X509_STORE_CTX *context, const char *tag)
{
    if (!context)
        return;
    const int error = X509_STORE_CTX_get_error(context);
    Log(ZRV_DEBUG_ERROR, "%s: %s (depth %d)\n", tag ? tag : "", X509_verify_cert_error_string(error),
        X509_STORE_CTX_get_error_depth(context));
}
