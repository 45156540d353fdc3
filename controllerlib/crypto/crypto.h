#pragma once
// The controller library's cryptography: small wrappers over OpenSSL 3 that
// speak in the library's algorithm identifiers and ZRSRV_RC return codes.
#include "crypto/cryptoruntime.h"

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>

namespace zrsrv {
namespace crypto {

class SymmetricKey;

// Algorithm identifiers: bits 16..31 the size in bits, bits 8..15 a variant,
// bits 0..7 the family (1 MD5, 2 SHA, 3 AES, 4 RSA, 5 EC key, 6 ECDH).
enum : uint32_t {
    ALG_MD5 = 0x800001,
    ALG_SHA1 = 0xA00002,
    ALG_SHA256 = 0x1000002,
    ALG_SHA384 = 0x1800002,
    ALG_SHA512 = 0x2000002,
    ALG_HMAC_SHA1 = 0xA00102,
    ALG_HMAC_SHA256 = 0x1000102,
    ALG_HMAC_SHA384 = 0x1800102,
    ALG_HMAC_SHA512 = 0x2000102,
    ALG_AES256_CBC = 0x1000003,
    ALG_AES256_GCM = 0x1000203,
    ALG_RSA1024 = 0x4000004,
    ALG_RSA2048 = 0x8000004,
    ALG_RSA4096 = 0x10000004,
    ALG_EC_P384 = 0x1808005,
    ALG_ECDH_P384 = 0x1808006,
};

// Helpers to take identifiers apart.
inline uint32_t AlgorithmFamily(uint32_t id) { return id & 0xFF; }
inline uint32_t AlgorithmVariant(uint32_t id) { return (id >> 8) & 0xFF; }
inline uint32_t AlgorithmBits(uint32_t id) { return id >> 16; }

// Variant byte values.
enum : uint32_t { VARIANT_HMAC = 1, VARIANT_GCM = 2 };

// Key derivations for SymmetricKey.
enum : uint32_t {
    KDF_SECRET = 0x108, // the secret itself, cut or zero-filled
    KDF_YOLF = 0x208,   // the host channel's counter-mode HMAC derivation
};

// Key families reported by PublicKeyContext::GetSignatureAlgorithm.
enum : uint32_t { KEYFAMILY_RSA = 4, KEYFAMILY_EC = 7, KEYFAMILY_RSA_PSS = 260 };

// Certificate and key encodings.
enum : uint32_t { ENCODING_AUTO = 0, ENCODING_DER = 1, ENCODING_PEM = 2 };

// "openssl".
const char *GetBackEndName();

// Prepares the module once per process; 0 when ready, -1 otherwise.
ZRSRV_RC Initialize();

// Cryptographically strong random bytes; -1 before Initialize or on failure.
ZRSRV_RC GenerateRandomBytes(void *buffer, size_t length);

// One-shot digest (key null or keyLength 0) or HMAC of data into output.
ZRSRV_RC CreateMsgDigest(uint32_t algorithm, const void *data, size_t dataLength, void *output,
                         size_t outputSize, const void *key = nullptr, size_t keyLength = 0);

// Derives key.GetKeyLength() bytes from secret into key.
ZRSRV_RC DeriveKey(uint32_t kdf, const void *secret, size_t secretLength, SymmetricKey &key);

// SHA-384(secret) keys an HMAC-SHA-512 over a fixed 31-byte counter-mode
// block; the first 32 bytes are the key. outputLength must be 32.
ZRSRV_RC DeriveKey_YOLF(const void *secret, size_t secretLength, void *output, size_t outputLength);

// OpenSSL's digest for SHA-1/256/384/512 (plain or HMAC variant); null otherwise.
const EVP_MD *GetMsgDigestType(uint32_t algorithm);

// Overwrites a buffer that held key material with 0xFF bytes in a way the
// compiler may not drop.
void WipeKeyBuffer(void *buffer, size_t length);

} // namespace crypto
} // namespace zrsrv

// Whether the linked crypto library is major version 3 or later.
bool IsOpenSSL3OrLater();
// Drains OpenSSL's error queue into the debug log under the tag.
void DebugPrintCryptoErrorMsg(const char *tag);
// Writes a certificate verification failure with its depth to the debug log.
void DebugPrintX509StoreErrorMsg(X509_STORE_CTX *context, const char *tag);
