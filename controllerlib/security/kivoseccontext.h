#pragma once
// The security layer's per-channel state and what its units share. The
// channel allocates the context zero-filled behind its record; the layer
// constructs and destroys it in place.
#include "channel/kivochannel.h"
#include "credentials/credentials.h"
#include "crypto/symmetriccipher.h"
#include "crypto/symmetrickey.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

enum : uint32_t {
    KIVOSEC_NONCE_SIZE = 12,
    KIVOSEC_NONCE_BLOCK = 16,
    KIVOSEC_TOKEN_SIZE = 32,
    KIVOSEC_TAG_SIZE = 16,
    KIVOSEC_HASH_SIZE = 48,
    // Token and tag that sealing adds to a packet.
    KIVOSEC_FRAME_OVERHEAD = KIVOSEC_TOKEN_SIZE + KIVOSEC_TAG_SIZE,
    // Uses of one channel key per direction: the 32-bit nonce counter must
    // never come round to a value it has already had under that key.
    KIVOSEC_KEY_USE_LIMIT = 0xFFFFFFFFu,
    KIVOSEC_EXCHANGE_TIMEOUT_MS = 180000,
    KIVOSEC_FLAG_ENCRYPTED = 0x01,
};

// The library's own requests and their fixed sequence numbers.
enum : uint16_t {
    KIVOSEC_SEQ_STATUS = 0xFF01,
    KIVOSEC_SEQ_VERIFY = 0xFF02,
    KIVOSEC_SEQ_CERTIFICATE = 0xFF03,
    KIVOSEC_SEQ_KEY_AGREEMENT = 0xFF04,
    KIVOSEC_SEQ_LOGIN = 0xFF05,
    KIVOSEC_SEQ_LOGOUT = 0xFF06,
    KIVOSEC_SEQ_CERTIFICATE_LOGIN = 0xFF07,

    KIVOSEC_CMD_STATUS = 0x0002,
    KIVOSEC_CMD_LOGIN = 0x0078,
    KIVOSEC_CMD_VERIFY = 0x0124,
    KIVOSEC_CMD_CERTIFICATE = 0x0140,
    KIVOSEC_CMD_KEY_AGREEMENT = 0x0141,
    KIVOSEC_CMD_CERTIFICATE_LOGIN = 0x014A,
};

struct KivoSecContext
{
    KivoSecContext() : key(zrsrv::crypto::ALG_AES256_GCM), cipher(nullptr) {}

    zrsrv::crypto::SymmetricKey key;
    zrsrv::crypto::SymmetricCipher cipher;
    // The last four bytes of each nonce are a little-endian counter; the
    // blocks are 16 bytes as they travel in the key agreement.
    uint8_t sendNonce[KIVOSEC_NONCE_BLOCK];
    uint8_t recvNonce[KIVOSEC_NONCE_BLOCK];
    uint8_t sessionToken[KIVOSEC_TOKEN_SIZE]; // first byte non-zero: logged in
    uint8_t agreementHash[KIVOSEC_HASH_SIZE]; // what a certificate login signs
    // Packets sealed and opened under the current key.
    uint32_t sendUses;
    uint32_t recvUses;
    // Sequence of the last request sent sealed whose sealed reply has not
    // come yet, or -1: a plain reply under that sequence is refused.
    int32_t sealedSequence;
};

// ---- little-endian fields ------------------------------------------------

inline uint16_t KivoSecGet16(const void *p, size_t at)
{
    const uint8_t *b = static_cast<const uint8_t *>(p) + at;
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t KivoSecGet32(const void *p, size_t at)
{
    const uint8_t *b = static_cast<const uint8_t *>(p) + at;
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
inline void KivoSecPut16(void *p, size_t at, uint16_t v)
{
    uint8_t *b = static_cast<uint8_t *>(p) + at;
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}
inline void KivoSecPut32(void *p, size_t at, uint32_t v)
{
    uint8_t *b = static_cast<uint8_t *>(p) + at;
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes a request header: size, sequence, command, service 0, flags.
inline void KivoSecHeader(void *packet, uint16_t size, uint16_t sequence, uint16_t command, uint8_t flags)
{
    const KIVOHDR header = {size, sequence, command, KIVO_SERVICE_COMMANDS, flags};
    std::memcpy(packet, &header, sizeof(header));
}

// ---- shared between the layer's units --------------------------------------

// One security exchange with the 180000 ms timeout; a reply whose status
// word (offset 8) is not 0 gives 8.
int32_t KivoSecExchange(CHANNEL *channel, const void *request, void *reply, int32_t replyLength,
                        const char *what);
// Reads the controller status on the channel and updates the module state.
int32_t KivoSecUpdateStatus(CHANNEL *channel);
// The stored credential set (type 0 until KivoUseCredentials).
CredentialSet &KivoSecCredentials();
void KivoSecSetPrivileges(uint32_t bits);
// Logs the channel out with the context's token (0 when not logged in).
int32_t KivoSecLogout(CHANNEL *channel);
