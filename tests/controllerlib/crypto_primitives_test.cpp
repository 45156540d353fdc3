/*
 * Tests the crypto module from single primitives up to the path of a channel key: ECDH agreement,
 * key derivation into a SymmetricKey, then a SymmetricCipher bound to that key. Fixed results are
 * compared with known answers, and other cases check round trips, the order of calls and the exact
 * return code of each refusal. Tests on the CryptoModule fixture run after Initialize; one test
 * without it starts a separate process to see the module before that call. Lengths passed by
 * reference report the size produced.
 */
#include "crypto/crypto.h"
#include "crypto/ecdh.h"
#include "crypto/msgdigest.h"
#include "crypto/symmetriccipher.h"
#include "crypto/symmetrickey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace zrsrv::crypto;
using Bytes = std::vector<unsigned char>;

// Writes the high half of each byte first, so 0xBA becomes "ba", matching the lowercase expected
// strings.
std::string ToHex(const unsigned char *data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

bool Contains(const unsigned char *haystack, size_t n, const unsigned char *needle, size_t m)
{
    return std::search(haystack, haystack + n, needle, needle + m) != haystack + n;
}

// Initialize runs before each test and so many times per process, which relies on repeated calls
// succeeding. A failed assertion in SetUp keeps the test body from running.
class CryptoModule : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Initialize(), ZRSRV_RC_Success); }
};

TEST(CryptoModuleState, RefusesWorkBeforeInitialize)
{
    // A fresh process: nothing may have initialised the module yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations that fail in the child process would not reach the parent, so the outcome
    // travels as its exit code. The refusals are evaluated before Initialize, and the second
    // Initialize call checks that repeating it does no harm.
    EXPECT_EXIT(
        {
            unsigned char buffer[64];
            const bool refused = GenerateRandomBytes(buffer, sizeof buffer) == ZRSRV_RC_GeneralFailure &&
                                 CreateMsgDigest(ALG_SHA256, "abc", 3, buffer, sizeof buffer) ==
                                     ZRSRV_RC_GeneralFailure;
            const bool readyAfter = Initialize() == ZRSRV_RC_Success && Initialize() == ZRSRV_RC_Success &&
                                    GenerateRandomBytes(buffer, sizeof buffer) == ZRSRV_RC_Success;
            exit(refused && readyAfter ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // These run in the parent process, where this test has not called Initialize.
    EXPECT_STREQ(GetBackEndName(), "openssl");
    EXPECT_TRUE(IsOpenSSL3OrLater());
}

TEST_F(CryptoModule, DigestsAndHmacMatchKnownAnswers)
{
    struct Row {
        uint32_t algorithm;
        const char *key;
        const char *data;
        const char *hex;
    } rows[] = {
        {ALG_SHA1, nullptr, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {ALG_SHA256, nullptr, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {ALG_SHA384, nullptr, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {ALG_SHA512, nullptr, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
        // A key turns the plain identifier into its HMAC.
        {ALG_SHA256, "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {ALG_HMAC_SHA512, "Jefe", "what do ya want for nothing?",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
         "caeab1a34d4a6b4b636e070a38bce737"},
    };
    // The length of the expected hex also gives the digest size: 40 digits for SHA-1 mean 20
    // bytes. Key and data are measured with strlen, so rows cannot contain zero bytes.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.hex);
        unsigned char out[64];
        const size_t keyLength = row.key ? strlen(row.key) : 0;
        ASSERT_EQ(CreateMsgDigest(row.algorithm, row.data, strlen(row.data), out, sizeof out, row.key, keyLength),
                  ZRSRV_RC_Success);
        const size_t size = strlen(row.hex) / 2;
        EXPECT_EQ(ToHex(out, size), row.hex);

        // Fed in pieces, the object gives the same answer.
        MsgDigest digest(row.algorithm, row.key, keyLength);
        EXPECT_EQ(digest.GetDigestSize(), size);
        // One character per Update call is the finest split, so any state lost between calls would
        // change the digest.
        for (const char *p = row.data; *p; ++p)
            ASSERT_EQ(digest.Update(p, 1), ZRSRV_RC_Success);
        unsigned char piecewise[64];
        ASSERT_EQ(digest.Finish(piecewise, sizeof piecewise), ZRSRV_RC_Success);
        EXPECT_EQ(ToHex(piecewise, size), row.hex);
        // A finished object does not answer again as if nothing had been fed.
        EXPECT_EQ(digest.Finish(piecewise, sizeof piecewise), ZRSRV_RC_GeneralFailure);
    }
}

TEST_F(CryptoModule, DigestRefusals)
{
    unsigned char out[64];
    // SHA-512 produces 64 bytes, so 63 is the largest buffer that must still be refused.
    EXPECT_EQ(CreateMsgDigest(ALG_SHA512, "abc", 3, out, 63), ZRSRV_RC_BufferTooSmall);
    EXPECT_EQ(CreateMsgDigest(ALG_MD5, "abc", 3, out, sizeof out), ZRSRV_RC_GeneralFailure);
    // The lookup itself yields nothing for MD5, in line with the refusal above, nor for an
    // identifier that names a cipher.
    EXPECT_EQ(GetMsgDigestType(ALG_MD5), nullptr);
    EXPECT_EQ(GetMsgDigestType(ALG_AES256_GCM), nullptr);
    EXPECT_NE(GetMsgDigestType(ALG_HMAC_SHA384), nullptr);
}

TEST_F(CryptoModule, ChannelKeyDerivationKnownAnswer)
{
    // Secret 00 01 .. 2f; expected = first 32 bytes of HMAC-SHA-512 keyed with
    // SHA-384(secret) over 01000000 "KIVO_KDF" 00 "Zol and Server" 00020000,
    // computed independently.
    unsigned char secret[48];
    for (int i = 0; i < 48; ++i)
        secret[i] = static_cast<unsigned char>(i);
    const char *expected = "f68d6b3e1104a9d2bd9e21e12862f68f0a0a05ab9c0a4ad601bcf0036b7a2780";

    unsigned char out[32];
    // The derivation is checked twice against one expected value: here into a plain buffer, then
    // through DeriveKey into a key object, so the two routes cannot drift apart.
    ASSERT_EQ(DeriveKey_YOLF(secret, sizeof secret, out, sizeof out), ZRSRV_RC_Success);
    EXPECT_EQ(ToHex(out, 32), expected);

    SymmetricKey key(ALG_AES256_GCM);
    ASSERT_EQ(DeriveKey(KDF_YOLF, secret, sizeof secret, key), ZRSRV_RC_Success);
    EXPECT_EQ(ToHex(key.GetKeyPointer(), key.GetKeyLength()), expected);
}

TEST_F(CryptoModule, KeyDerivationChoicesAndRefusals)
{
    // The secret is longer than a 32-byte key, so the same array serves both the cutting and the
    // filling case.
    const unsigned char secret[40] = {1, 2, 3, 4, 5};
    unsigned char out[64];
    // An output size of 16 is refused instead of being filled with a shortened key.
    EXPECT_EQ(DeriveKey_YOLF(secret, sizeof secret, out, 16), ZRSRV_RC_InvalidSize);

    // The secret itself: cut to the key length, or zero-filled when short.
    SymmetricKey key(ALG_AES256_GCM);
    ASSERT_EQ(DeriveKey(KDF_SECRET, secret, sizeof secret, key), ZRSRV_RC_Success);
    EXPECT_EQ(0, memcmp(key.GetKeyPointer(), secret, 32));
    // The key still holds 1, 2, 3, 4, 5 from the previous call. With only 3 bytes supplied, the
    // old 4 and 5 must be replaced by zeros, or the comparison below fails.
    ASSERT_EQ(DeriveKey(KDF_SECRET, secret, 3, key), ZRSRV_RC_Success);
    const unsigned char shortKey[32] = {1, 2, 3};
    EXPECT_EQ(0, memcmp(key.GetKeyPointer(), shortKey, 32));

    // A 128-bit key cannot take the 32-byte channel key; unknown KDFs fail
    // and leave the key alone.
    SymmetricKey small(0x800203);
    EXPECT_EQ(small.GetKeyLength(), 16u);
    EXPECT_EQ(DeriveKey(KDF_YOLF, secret, sizeof secret, small), ZRSRV_RC_InvalidSize);
    EXPECT_EQ(DeriveKey(0x300, secret, sizeof secret, key), ZRSRV_RC_InvalidAlgorithm);
    // The key must still equal the result of the last successful derivation.
    EXPECT_EQ(0, memcmp(key.GetKeyPointer(), shortKey, 32));
}

// Both sides go through the full sequence: curve, key pair, exchange of public points, shared
// secret, derived key.
TEST_F(CryptoModule, TwoPartiesAgreeOnP384Secret)
{
    ECDH host, controller;
    for (ECDH *side : {&host, &controller}) {
        ASSERT_EQ(side->SetCurve(ALG_ECDH_P384), ZRSRV_RC_Success);
        ASSERT_EQ(side->GenerateKeyPair(), ZRSRV_RC_Success);
    }
    // This is an upper limit for sizing buffers, not the length of a P-384 point, which is 97
    // bytes: one format byte and two coordinates of 48 bytes.
    EXPECT_EQ(host.GetPublicKeyLimit(), 129u);

    unsigned char hostPoint[129], controllerPoint[129];
    // The length goes in as the capacity and comes out as the size written. 96 is one byte short
    // of the point.
    size_t hostLength = 96;
    EXPECT_EQ(host.ExportOurPublicKey(hostPoint, hostLength), ZRSRV_RC_BufferTooSmall);
    // The length is set afresh because the argument is used in both directions. The controller
    // gets exactly 97 to show that a tight buffer is enough.
    hostLength = sizeof hostPoint;
    size_t controllerLength = 97;
    ASSERT_EQ(host.ExportOurPublicKey(hostPoint, hostLength), ZRSRV_RC_Success);
    ASSERT_EQ(controller.ExportOurPublicKey(controllerPoint, controllerLength), ZRSRV_RC_Success);
    EXPECT_EQ(hostLength, 97u);
    // 0x04 marks an uncompressed point.
    EXPECT_EQ(hostPoint[0], 0x04);
    EXPECT_EQ(controllerLength, 97u);

    ASSERT_EQ(host.ImportPeerPublicKey(controllerPoint, controllerLength), ZRSRV_RC_Success);
    ASSERT_EQ(controller.ImportPeerPublicKey(hostPoint, hostLength), ZRSRV_RC_Success);
    SymmetricKey hostKey(ALG_AES256_GCM), controllerKey(ALG_AES256_GCM);
    // Importing the peer's point is not enough; the shared secret has to be computed before a key
    // can be derived.
    EXPECT_EQ(host.DeriveKey(KDF_YOLF, hostKey), ZRSRV_RC_InvalidOperation);
    ASSERT_EQ(host.ComputeSharedSecret(), ZRSRV_RC_Success);
    ASSERT_EQ(controller.ComputeSharedSecret(), ZRSRV_RC_Success);
    ASSERT_EQ(host.DeriveKey(KDF_YOLF, hostKey), ZRSRV_RC_Success);
    ASSERT_EQ(controller.DeriveKey(KDF_YOLF, controllerKey), ZRSRV_RC_Success);
    EXPECT_EQ(0, memcmp(hostKey.GetKeyPointer(), controllerKey.GetKeyPointer(), 32));
    // Equal keys alone would also result if neither had been written, since a new SymmetricKey
    // starts out as zeros.
    const unsigned char zero[32] = {0};
    EXPECT_NE(0, memcmp(hostKey.GetKeyPointer(), zero, 32));
}

TEST_F(CryptoModule, EcdhStepsRefuseOutOfOrderAndBadPoints)
{
    ECDH ecdh;
    unsigned char point[129];
    size_t length = sizeof point;
    EXPECT_EQ(ecdh.SetCurve(0x1008006), ZRSRV_RC_GeneralFailure); // P-256 is not offered
    // The rejected curve leaves the object without one, so every later step must refuse.
    EXPECT_EQ(ecdh.GenerateKeyPair(), ZRSRV_RC_InvalidOperation);
    EXPECT_EQ(ecdh.ExportOurPublicKey(point, length), ZRSRV_RC_InvalidOperation);
    EXPECT_EQ(ecdh.ImportPeerPublicKey(point, 97), ZRSRV_RC_InvalidOperation);
    EXPECT_EQ(ecdh.ComputeSharedSecret(), ZRSRV_RC_InvalidOperation);
    ASSERT_EQ(ecdh.SetCurve(ALG_ECDH_P384), ZRSRV_RC_Success);
    ASSERT_EQ(ecdh.GenerateKeyPair(), ZRSRV_RC_Success);
    // A key pair is generated once per object; a second call must not replace it.
    EXPECT_EQ(ecdh.GenerateKeyPair(), ZRSRV_RC_InvalidOperation);
    // There is a key pair but no peer point yet.
    EXPECT_EQ(ecdh.ComputeSharedSecret(), ZRSRV_RC_InvalidOperation);

    ECDH other;
    ASSERT_EQ(other.SetCurve(ALG_ECDH_P384), ZRSRV_RC_Success);
    ASSERT_EQ(other.GenerateKeyPair(), ZRSRV_RC_Success);
    ASSERT_EQ(other.ExportOurPublicKey(point, length), ZRSRV_RC_Success);

    // Points that must not be accepted: off the curve, truncated, the
    // compressed form cut short, and nonsense.
    Bytes offCurve(point, point + length);
    // Byte 96 is the last byte of Y, after the format byte, 48 bytes of X and 47 of Y. Changing Y
    // while X stays takes the point off the curve.
    offCurve[96] ^= 0x01;
    Bytes truncated(point, point + 60);
    Bytes garbage(97, 0x04);
    for (const Bytes &bad : {offCurve, truncated, garbage})
        EXPECT_EQ(ecdh.ImportPeerPublicKey(bad.data(), bad.size()), ZRSRV_RC_GeneralFailure);
    // The claimed 200 bytes exceed the 129-byte array, so the length must be refused before the
    // data is read.
    EXPECT_EQ(ecdh.ImportPeerPublicKey(point, 200), ZRSRV_RC_GeneralFailure);

    // The failed imports must not have used up this step, so a valid point is still accepted.
    // After that, a second import and a second computation are refused.
    ASSERT_EQ(ecdh.ImportPeerPublicKey(point, length), ZRSRV_RC_Success);
    EXPECT_EQ(ecdh.ImportPeerPublicKey(point, length), ZRSRV_RC_InvalidOperation);
    ASSERT_EQ(ecdh.ComputeSharedSecret(), ZRSRV_RC_Success);
    EXPECT_EQ(ecdh.ComputeSharedSecret(), ZRSRV_RC_InvalidOperation);
}

TEST_F(CryptoModule, SecretsAreWipedWhenObjectsGo)
{
    // Build the objects in storage we keep, destroy them, and look for the
    // secret bytes in what is left.
    alignas(std::max_align_t) unsigned char keyStorage[sizeof(SymmetricKey)];
    // Placement new puts the object in the local array, so the memory can still be inspected after
    // the explicit destructor call. No delete may follow.
    auto *key = new (keyStorage) SymmetricKey(ALG_AES256_GCM);
    ASSERT_EQ(key->GenerateKey(), ZRSRV_RC_Success);
    unsigned char keyBytes[32];
    // The copy lies outside the inspected storage, so it survives the destructor and serves as the
    // search pattern.
    key->GetKeyBytes(keyBytes);
    // Confirms that the key bytes sit inside the object itself. Without this, not finding them
    // afterwards would prove nothing.
    ASSERT_TRUE(Contains(keyStorage, sizeof keyStorage, keyBytes, 32));
    key->~SymmetricKey();
    EXPECT_FALSE(Contains(keyStorage, sizeof keyStorage, keyBytes, 32));

    // The same approach for the shared secret, which first needs a complete exchange with a peer.
    alignas(std::max_align_t) unsigned char ecdhStorage[sizeof(ECDH)];
    auto *ecdh = new (ecdhStorage) ECDH;
    ECDH peer;
    unsigned char point[129];
    size_t length = sizeof point;
    for (ECDH *side : {ecdh, &peer}) {
        ASSERT_EQ(side->SetCurve(ALG_ECDH_P384), ZRSRV_RC_Success);
        ASSERT_EQ(side->GenerateKeyPair(), ZRSRV_RC_Success);
    }
    ASSERT_EQ(peer.ExportOurPublicKey(point, length), ZRSRV_RC_Success);
    ASSERT_EQ(ecdh->ImportPeerPublicKey(point, length), ZRSRV_RC_Success);
    ASSERT_EQ(ecdh->ComputeSharedSecret(), ZRSRV_RC_Success);
    SymmetricKey raw(ALG_AES256_GCM);
    // KDF_SECRET copies the secret unchanged, which gives the test a pattern to search for; a real
    // derivation would yield bytes the object does not store.
    ASSERT_EQ(ecdh->DeriveKey(KDF_SECRET, raw), ZRSRV_RC_Success); // the secret's first 32 bytes
    ASSERT_TRUE(Contains(ecdhStorage, sizeof ecdhStorage, raw.GetKeyPointer(), 32));
    ecdh->~ECDH();
    EXPECT_FALSE(Contains(ecdhStorage, sizeof ecdhStorage, raw.GetKeyPointer(), 32));
}

TEST_F(CryptoModule, GcmKnownAnswerAndTamperedInputRefused)
{
    SymmetricKey key(ALG_AES256_GCM);
    SymmetricCipher cipher(&key);
    const unsigned char iv[12] = {0};
    const unsigned char plain[16] = {0};
    unsigned char sealed[16], tag[16];
    size_t sealedLength = 0;
    ASSERT_EQ(cipher.EncryptGCM(plain, sizeof plain, sealed, sealedLength, iv, sizeof iv, tag, sizeof tag),
              ZRSRV_RC_Success);
    // GCM adds no padding, so the ciphertext is as long as the input; the tag is returned
    // separately.
    EXPECT_EQ(sealedLength, 16u);
    EXPECT_EQ(ToHex(sealed, 16), "cea7403d4d606b6e074ec5d3baf39d18");
    EXPECT_EQ(ToHex(tag, 16), "d0d1c8a799996bf0265b98b5d48ab919");

    unsigned char opened[16];
    size_t openedLength = 0;
    ASSERT_EQ(cipher.DecryptGCM(sealed, sizeof sealed, opened, openedLength, iv, sizeof iv, tag, sizeof tag),
              ZRSRV_RC_Success);
    EXPECT_EQ(openedLength, 16u);
    EXPECT_EQ(0, memcmp(opened, plain, 16));

    // One flipped bit anywhere -- tag, ciphertext or nonce -- is refused and
    // no unauthenticated plaintext is left behind.
    struct Tamper {
        const char *name;
        unsigned char *byte;
    } tampers[] = {{"tag", &tag[15]}, {"ciphertext", &sealed[3]}};
    for (const Tamper &t : tampers) {
        SCOPED_TRACE(t.name);
        *t.byte ^= 0x01;
        memset(opened, 0xAA, sizeof opened);
        // With a start value of 99, the 0 expected below has to be written by the failing call.
        openedLength = 99;
        EXPECT_EQ(cipher.DecryptGCM(sealed, sizeof sealed, opened, openedLength, iv, sizeof iv, tag, sizeof tag),
                  ZRSRV_RC_IncorrectGcmTag);
        EXPECT_EQ(openedLength, 0u);
        EXPECT_EQ(std::count(opened, opened + 16, 0xAA) + std::count(opened, opened + 16, 0), 16);
        *t.byte ^= 0x01;
    }
    // Both flipped bits have been restored by now, so the nonce is the only thing that differs
    // from the successful call.
    unsigned char otherIv[12] = {0};
    otherIv[11] = 1;
    EXPECT_EQ(cipher.DecryptGCM(sealed, sizeof sealed, opened, openedLength, otherIv, sizeof otherIv, tag, 16),
              ZRSRV_RC_IncorrectGcmTag);
}

// A channel's cipher is keyed once and then only given each packet's
// nonce: every packet must come out as a freshly keyed cipher seals it, and
// opening between sealings, or after a refused packet, changes nothing.
TEST_F(CryptoModule, GcmKeyedOnceSealsEachPacketAsAFreshCipher)
{
    SymmetricKey key(ALG_AES256_GCM);
    SymmetricCipher kept(&key);
    for (unsigned char packet = 1; packet <= 6; ++packet) {
        SCOPED_TRACE(static_cast<int>(packet));
        unsigned char iv[12] = {0};
        // The packet number goes into the last nonce byte, so no nonce repeats under this key.
        iv[11] = packet;
        unsigned char plain[40];
        for (size_t i = 0; i < sizeof plain; ++i)
            plain[i] = static_cast<unsigned char>(packet * 7 + i);
        unsigned char sealed[40], tag[16], freshSealed[40], freshTag[16];
        size_t length = 0, freshLength = 0;
        ASSERT_EQ(kept.EncryptGCM(plain, sizeof plain, sealed, length, iv, sizeof iv, tag, sizeof tag),
                  ZRSRV_RC_Success);
        // A cipher built anew in each round is the reference; it has no earlier packet that could
        // influence its output.
        SymmetricCipher fresh(&key);
        ASSERT_EQ(fresh.EncryptGCM(plain, sizeof plain, freshSealed, freshLength, iv, sizeof iv, freshTag,
                                   sizeof freshTag),
                  ZRSRV_RC_Success);
        EXPECT_EQ(ToHex(sealed, length), ToHex(freshSealed, freshLength));
        EXPECT_EQ(ToHex(tag, 16), ToHex(freshTag, 16));

        unsigned char opened[40];
        size_t openedLength = 0;
        // Even packets are first opened with a damaged tag. The kept cipher must refuse that, then
        // open the intact packet and go on to seal the next one correctly.
        if (packet % 2 == 0) {
            tag[0] ^= 0x01;
            EXPECT_EQ(kept.DecryptGCM(sealed, length, opened, openedLength, iv, sizeof iv, tag, sizeof tag),
                      ZRSRV_RC_IncorrectGcmTag);
            // Restores the tag for the successful open that follows.
            tag[0] ^= 0x01;
        }
        ASSERT_EQ(kept.DecryptGCM(sealed, length, opened, openedLength, iv, sizeof iv, tag, sizeof tag),
                  ZRSRV_RC_Success);
        EXPECT_EQ(0, memcmp(opened, plain, sizeof plain));
    }
}

TEST_F(CryptoModule, CbcRoundTripsAndPads)
{
    SymmetricKey key(ALG_AES256_CBC);
    Bytes keyBytes(32);
    for (int i = 0; i < 32; ++i)
        keyBytes[i] = static_cast<unsigned char>(i);
    // Key and IV are fixed counting patterns, so the ciphertext below is reproducible.
    key.SetKeyBytes(keyBytes.data());
    SymmetricCipher cipher(&key);
    unsigned char iv[16];
    for (int i = 0; i < 16; ++i)
        iv[i] = static_cast<unsigned char>(i);

    unsigned char sealed[64];
    size_t sealedLength = 0;
    // Five bytes are padded to one 16-byte block, hence 32 hex digits.
    ASSERT_EQ(cipher.Encrypt("pevra", 5, sealed, sealedLength, iv, sizeof iv), ZRSRV_RC_Success);
    EXPECT_EQ(ToHex(sealed, sealedLength), "63da2834b55f6b8617ea4f9a23c45c0e");

    // The sizes lie on and around the block boundary. Padding is added even to full blocks: 0 and
    // 15 bytes give 16, 16 and 17 give 32, and 40 gives 48, which fits the 64-byte buffers.
    for (size_t n : {0u, 15u, 16u, 17u, 40u}) {
        SCOPED_TRACE(n);
        Bytes plain(n, 0x5A);
        ASSERT_EQ(cipher.Encrypt(plain.data(), n, sealed, sealedLength, iv, sizeof iv), ZRSRV_RC_Success);
        EXPECT_EQ(sealedLength, (n / 16 + 1) * 16);
        unsigned char opened[64];
        size_t openedLength = 0;
        ASSERT_EQ(cipher.Decrypt(sealed, sealedLength, opened, openedLength, iv, sizeof iv), ZRSRV_RC_Success);
        EXPECT_EQ(Bytes(opened, opened + openedLength), plain);
    }
    // Garbage does not unpad; a short IV is refused rather than read past.
    unsigned char garbage[16] = {1, 2, 3};
    unsigned char opened[32];
    size_t openedLength = 0;
    // With key, IV and input all fixed, this outcome is the same on every run; random input could
    // now and then end in valid padding by chance.
    EXPECT_EQ(cipher.Decrypt(garbage, sizeof garbage, opened, openedLength, iv, sizeof iv), ZRSRV_RC_GeneralFailure);
    // CBC with AES needs a 16-byte IV, and only 8 are declared here.
    EXPECT_EQ(cipher.Encrypt("x", 1, sealed, sealedLength, iv, 8), ZRSRV_RC_GeneralFailure);
}

TEST_F(CryptoModule, CipherModeAndKeyMismatchRefused)
{
    SymmetricKey gcmKey(ALG_AES256_GCM), cbcKey(ALG_AES256_CBC);
    unsigned char buffer[64], tag[16];
    const unsigned char iv[16] = {0};
    size_t length = 0;
    // A cipher without a key reports an invalid operation, which is distinct from the unsupported
    // mode reported further down.
    SymmetricCipher unbound;
    EXPECT_EQ(unbound.Encrypt("x", 1, buffer, length, iv, 16), ZRSRV_RC_InvalidOperation);
    EXPECT_EQ(unbound.DecryptGCM("x", 1, buffer, length, iv, 12, tag, 16), ZRSRV_RC_InvalidOperation);

    // The algorithm of the bound key decides the mode: a GCM key refuses the plain calls and a CBC
    // key refuses the GCM calls.
    SymmetricCipher gcm(&gcmKey), cbc(&cbcKey);
    EXPECT_EQ(gcm.Encrypt("x", 1, buffer, length, iv, 16), ZRSRV_RC_NotSupported);
    EXPECT_EQ(gcm.Decrypt(buffer, 16, buffer, length, iv, 16), ZRSRV_RC_NotSupported);
    EXPECT_EQ(cbc.EncryptGCM("x", 1, buffer, length, iv, 12, tag, 16), ZRSRV_RC_NotSupported);
    EXPECT_EQ(cbc.DecryptGCM("x", 1, buffer, length, iv, 12, tag, 16), ZRSRV_RC_NotSupported);

    // Rebinding switches the mode.
    ASSERT_EQ(cbc.SetKey(&gcmKey), ZRSRV_RC_Success);
    // The same cipher object refused this very call while it was bound to the CBC key.
    EXPECT_EQ(cbc.EncryptGCM("x", 1, buffer, length, iv, 12, tag, 16), ZRSRV_RC_Success);
}

TEST_F(CryptoModule, CipherRefusesMissingBuffers)
{
    // Left to OpenSSL, a missing IV, output or tag buffer "succeeds": the IV
    // is a stale or unknown one, the input is taken as authenticated data,
    // the tag is never written.
    SymmetricKey gcmKey(ALG_AES256_GCM), cbcKey(ALG_AES256_CBC);
    SymmetricCipher gcm(&gcmKey), cbc(&cbcKey);
    const unsigned char iv[16] = {0}, input[16] = {1};
    unsigned char output[32], tag[16];
    // Each row leaves out one needed buffer. CBC has no tag, so the null tag in its row is not the
    // thing being tested.
    struct Row {
        const char *name;
        bool useGcm, encrypt;
        const unsigned char *iv;
        unsigned char *output, *tag;
    } rows[] = {
        {"GCM seal without IV", true, true, nullptr, output, tag},
        {"GCM seal without output", true, true, iv, nullptr, tag},
        {"GCM seal without tag buffer", true, true, iv, output, nullptr},
        {"GCM open without output", true, false, iv, nullptr, tag},
        {"CBC seal without IV", false, true, nullptr, output, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        size_t length = 0;
        ZRSRV_RC rc;
        // The lengths stay valid (12 for the GCM nonce, 16 for the CBC IV and the tag), so a
        // refusal can only come from the null pointer.
        if (row.useGcm)
            rc = row.encrypt ? gcm.EncryptGCM(input, sizeof input, row.output, length, row.iv, 12, row.tag, 16)
                             : gcm.DecryptGCM(input, sizeof input, row.output, length, row.iv, 12, row.tag, 16);
        else
            rc = row.encrypt ? cbc.Encrypt(input, sizeof input, row.output, length, row.iv, 16)
                             : cbc.Decrypt(input, sizeof input, row.output, length, row.iv, 16);
        EXPECT_EQ(rc, ZRSRV_RC_GeneralFailure);
    }
    // Nothing to seal needs no output buffer.
    size_t length = 99;
    // Input and output may both be null when the length is 0, but the IV and the tag buffer are
    // still passed. The length must change from 99 to 0.
    EXPECT_EQ(gcm.EncryptGCM(nullptr, 0, nullptr, length, iv, 12, tag, 16), ZRSRV_RC_Success);
    EXPECT_EQ(length, 0u);
}

TEST_F(CryptoModule, SymmetricKeyLengthFollowsIdentifier)
{
    SymmetricKey key(ALG_AES256_GCM);
    EXPECT_EQ(key.GetAlgorithm(), ALG_AES256_GCM);
    EXPECT_EQ(key.GetKeyLength(), 32u);
    const unsigned char zero[32] = {0};
    // A key object is zeroed on construction and holds no usable key until one is generated, set
    // or derived.
    EXPECT_EQ(0, memcmp(key.GetKeyPointer(), zero, 32));
    ASSERT_EQ(key.GenerateKey(), ZRSRV_RC_Success);
    // Keeps a copy, because the next GenerateKey replaces the bytes inside the object. Two random
    // 256-bit keys being equal is not a realistic chance.
    Bytes first(key.GetKeyPointer(), key.GetKeyPointer() + 32);
    ASSERT_EQ(key.GenerateKey(), ZRSRV_RC_Success);
    EXPECT_NE(first, Bytes(key.GetKeyPointer(), key.GetKeyPointer() + 32));
    // An identifier claiming more than 256 bits never lets copies run past
    // the key buffer.
    key.SetAlgorithm(0x2000203);
    // The length is capped at 32 bytes, so callers that copy GetKeyLength bytes stay within the
    // buffer.
    EXPECT_EQ(key.GetKeyLength(), 32u);
}

} // namespace
