// The per-channel context and the encrypted frame: which packets are
// sealed, sealing a request with the session token, opening a reply, and
// the session token for callers that pass it on.
#include "security/kivosecurity.h"

#include "channel/channeldebug.h"
#include "runtime/memory.h"
#include "security/kivoseccontext.h"

#include <cstring>
#include <new>

namespace {

enum : uint32_t {
    kMinSealedPacket = sizeof(KIVOHDR) + KIVOSEC_TAG_SIZE,
};

bool PlainCommand(uint16_t command)
{
    switch (command & 0x7FFF) {
    case KIVOSEC_CMD_STATUS:
    case KIVOSEC_CMD_CERTIFICATE:
    case KIVOSEC_CMD_KEY_AGREEMENT:
    case KIVO_PING_COMMAND:
        return true;
    default:
        return false;
    }
}

void AdvanceNonce(uint8_t *nonce)
{
    KivoSecPut32(nonce, KIVOSEC_NONCE_SIZE - 4, KivoSecGet32(nonce, KIVOSEC_NONCE_SIZE - 4) + 1);
}

// Decrypts the sealed packet of size n from source into destination (room
// for n - 16 bytes). The receive nonce moves on whatever the outcome, as the
// controller's did when it sealed the packet.
int32_t OpenPacket(KivoSecContext &context, const uint8_t *source, uint32_t n, uint8_t *destination)
{
    std::memcpy(destination, source, sizeof(KIVOHDR));
    KivoSecPut16(destination, 0, static_cast<uint16_t>(n - KIVOSEC_TAG_SIZE));
    const size_t sealedLength = n - sizeof(KIVOHDR) - KIVOSEC_TAG_SIZE;
    size_t plainLength = 0;
    const ZRSRV_RC rc = context.cipher.DecryptGCM(source + sizeof(KIVOHDR), sealedLength,
                                                  destination + sizeof(KIVOHDR), plainLength, context.recvNonce,
                                                  KIVOSEC_NONCE_SIZE, source + n - KIVOSEC_TAG_SIZE,
                                                  KIVOSEC_TAG_SIZE);
    AdvanceNonce(context.recvNonce);
    ++context.recvUses;
    if (rc == ZRSRV_RC_IncorrectGcmTag) {
        CHANNEL_LOG(ERROR, "GCM tag mismatch\n");
        return KIVOERR_AccessDenied;
    }
    if (rc != ZRSRV_RC_Success) {
        CHANNEL_LOG(ERROR, "Decryption failed\n");
        return KIVOERR_AccessDenied;
    }
    return KIVOERR_Success;
}

} // namespace

size_t KivoSec_ContextSize() { return sizeof(KivoSecContext); }

namespace {

// Destroys the key and cipher objects and overwrites everything the context
// and the spare buffer held.
void WipeContext(CHANNEL *channel)
{
    channel->secContext->~KivoSecContext();
    WipeMemory(channel->secContext, sizeof(KivoSecContext));
    if (channel->spareBuffer)
        WipeMemory(channel->spareBuffer, KIVO_SECURITY_BUFFER_SIZE);
}

} // namespace

int32_t KivoSec_CreateChannel(CHANNEL *channel)
{
    DebugTrace trace("KivoSec_CreateChannel");
    KivoSecContext *context = new (channel->secContext) KivoSecContext();
    context->sealedSequence = -1;
    return KIVOERR_Success;
}

void KivoSec_CloseChannel(CHANNEL *channel)
{
    DebugTrace trace("KivoSec_CloseChannel");
    if (!channel->secContext)
        return;
    KivoSecLogout(channel);
    WipeContext(channel);
}

void KivoSec_DropChannel(CHANNEL *channel)
{
    DebugTrace trace("KivoSec_DropChannel");
    if (!channel->secContext)
        return;
    WipeContext(channel);
    KivoSec_CreateChannel(channel);
}

bool KivoSec_ShouldEncryptPacket(const void *packet)
{
    KIVOHDR header;
    std::memcpy(&header, packet, sizeof(header));
    return header.service == KIVO_SERVICE_COMMANDS && !PlainCommand(header.command);
}

bool KivoSec_ShouldEncryptRequest(CHANNEL *channel, const void *packet)
{
    const bool sealed = KivoSec_ShouldEncryptPacket(packet);
    if (channel->secContext)
        channel->secContext->sealedSequence = sealed ? KivoSecGet16(packet, 2) : -1;
    return sealed;
}

bool KivoSec_NeedsNewKey(CHANNEL *channel)
{
    const KivoSecContext *context = channel->secContext;
    return context && channel->bUsingSecurity && !channel->bNeedsNegotiation && channel->hChannel &&
           (context->sendUses >= KIVOSEC_KEY_USE_LIMIT || context->recvUses >= KIVOSEC_KEY_USE_LIMIT);
}

int32_t KivoSec_PrepareSendPacket(CHANNEL *channel, const void *packet, uint32_t length, void *destination,
                                  uint32_t *outLength)
{
    *outLength = 0;
    KivoSecContext &context = *channel->secContext;
    if (length < sizeof(KIVOHDR) || length + KIVOSEC_FRAME_OVERHEAD > KIVO_SECURITY_BUFFER_SIZE) {
        CHANNEL_LOG(ERROR, "Packet is too large\n");
        return KIVOERR_InvalidSize;
    }
    if (context.sendUses >= KIVOSEC_KEY_USE_LIMIT) {
        // Sealing once more would repeat a nonce under this key.
        CHANNEL_LOG(ERROR, "KivoSec_PrepareSendPacket: channel key used up, the channel needs a reset\n");
        channel->bNeedsReset = 1;
        return KIVOERR_BrokenPipe;
    }
    uint8_t *out = static_cast<uint8_t *>(destination);
    std::memcpy(out, packet, length);
    std::memset(out + length, 0xFF, KIVO_SECURITY_BUFFER_SIZE - length);
    out[7] |= KIVOSEC_FLAG_ENCRYPTED;
    std::memcpy(out + length, context.sessionToken, KIVOSEC_TOKEN_SIZE);
    const uint32_t sealedEnd = length + KIVOSEC_TOKEN_SIZE;
    size_t sealedLength = 0;
    const ZRSRV_RC rc =
        context.cipher.EncryptGCM(out + sizeof(KIVOHDR), sealedEnd - sizeof(KIVOHDR), out + sizeof(KIVOHDR),
                                  sealedLength, context.sendNonce, KIVOSEC_NONCE_SIZE, out + sealedEnd,
                                  KIVOSEC_TAG_SIZE);
    if (rc != ZRSRV_RC_Success) {
        // The buffer still holds the plain request, perhaps a login.
        WipeMemory(out, KIVO_SECURITY_BUFFER_SIZE);
        CHANNEL_LOG(ERROR, "Encryption failed\n");
        return KIVOERR_AccessDenied;
    }
    const uint32_t total = sealedEnd + KIVOSEC_TAG_SIZE;
    KivoSecPut16(out, 0, static_cast<uint16_t>(total));
    *outLength = total;
    AdvanceNonce(context.sendNonce);
    ++context.sendUses;
    return KIVOERR_Success;
}

int32_t KivoSec_ProcessRecvPacket(CHANNEL *channel, const void *source, uint32_t sourceLength, void *destination,
                                  uint32_t *destinationLength)
{
    KivoSecContext &context = *channel->secContext;
    const uint8_t *in = static_cast<const uint8_t *>(source);
    const uint16_t sequence = KivoSecGet16(in, 2);
    if (!KivoSec_ShouldEncryptPacket(source)) {
        // Nothing of the plain class answers a sealed request: such a reply
        // could be anyone's.
        if (context.sealedSequence >= 0 && sequence == context.sealedSequence) {
            CHANNEL_LOG(ERROR, "Plain reply (command %04X) to an encrypted request refused\n", KivoSecGet16(in, 4));
            return EPROTO;
        }
        const uint32_t n = sourceLength < *destinationLength ? sourceLength : *destinationLength;
        std::memmove(destination, source, n);
        *destinationLength = n;
        return KIVOERR_Success;
    }

    const uint32_t size = KivoSecGet16(in, 0);
    if (size > sourceLength) {
        CHANNEL_LOG(ERROR, "Incomplete packet (Recv=%04X, PktLen=%04X)\n", sourceLength, size);
        return EPROTO;
    }
    // Refused before the cipher sees it: a size under the tag's would make
    // the sealed length negative.
    if (size < kMinSealedPacket) {
        CHANNEL_LOG(ERROR, "Encrypted packet too small for its tag (PktLen=%04X)\n", size);
        return EPROTO;
    }
    if (context.recvUses >= KIVOSEC_KEY_USE_LIMIT) {
        CHANNEL_LOG(ERROR, "KivoSec_ProcessRecvPacket: channel key used up, the channel needs a reset\n");
        channel->bNeedsReset = 1;
        return KIVOERR_BrokenPipe;
    }

    const uint32_t plainSize = size - KIVOSEC_TAG_SIZE;
    int32_t status;
    if (*destinationLength < plainSize) {
        status = OpenPacket(context, in, size, channel->spareBuffer);
        if (status == KIVOERR_Success) {
            std::memcpy(destination, channel->spareBuffer, *destinationLength);
        }
        WipeMemory(channel->spareBuffer, plainSize);
    } else {
        status = OpenPacket(context, in, size, static_cast<uint8_t *>(destination));
        if (status == KIVOERR_Success)
            *destinationLength = plainSize;
    }
    if (status == KIVOERR_Success && sequence == context.sealedSequence)
        context.sealedSequence = -1;
    return status;
}

int32_t KivoSec_GetSessionKey(CHANNEL *channel, void *key, int32_t *keyLength)
{
    DebugTrace trace("KivoSec_GetSessionKey");
    if (*keyLength < static_cast<int32_t>(KIVOSEC_TOKEN_SIZE))
        return KIVOERR_BufferTooSmall;
    const KivoSecContext *context = channel->secContext;
    if (!context || context->sessionToken[0] == 0)
        return KIVOERR_NotSupported;
    std::memcpy(key, context->sessionToken, KIVOSEC_TOKEN_SIZE);
    *keyLength = KIVOSEC_TOKEN_SIZE;
    return KIVOERR_Success;
}
