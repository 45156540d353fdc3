// The sealed frame of a secured channel: any reply is opened or refused
// without a read or write outside the packet and the caller's buffer; a
// request sealed under a key opens under it to the same packet.
#include "channel/kivosec.h"
#include "crypto/crypto.h"
#include "fuzzsupport.h"
#include "runtime/memory.h"
#include "security/kivoseccontext.h"

#include <cstring>
#include <vector>

namespace {

// A secured channel's record as the channel lays it out, with a fixed key
// and equal nonces in both directions so that what it seals it can open.
struct SecuredRecord
{
    SecuredRecord(const SecuredRecord &) = delete;
    SecuredRecord() : block(sizeof(CHANNEL) + KivoSec_ContextSize() + 16 + KIVO_SECURITY_BUFFER_SIZE * 3)
    {
        channel = reinterpret_cast<CHANNEL *>(block.data());
        channel->Signature = KIVO_CHANNEL_SIGNATURE;
        channel->bUsingSecurity = 1;
        uint8_t *behind = block.data() + ((sizeof(CHANNEL) + 15) & ~size_t(15));
        channel->secContext = reinterpret_cast<KivoSecContext *>(behind);
        channel->recvBuffer = behind + ((KivoSec_ContextSize() + 15) & ~size_t(15));
        channel->sendBuffer = channel->recvBuffer + KIVO_SECURITY_BUFFER_SIZE;
        channel->spareBuffer = channel->sendBuffer + KIVO_SECURITY_BUFFER_SIZE;
        fuzzsupport::Check(KivoSec_CreateChannel(channel) == KIVOERR_Success, "context");
        KivoSecContext &context = *channel->secContext;
        uint8_t key[32];
        for (int i = 0; i < 32; ++i)
            key[i] = static_cast<uint8_t>(i * 7 + 1);
        context.key.SetKeyBytes(key);
        fuzzsupport::Check(context.cipher.SetKey(&context.key) == ZRSRV_RC_Success, "key");
        context.sessionToken[0] = 0x5A;
    }
    void SameNonces()
    {
        KivoSecContext &context = *channel->secContext;
        std::memset(context.sendNonce, 0x33, sizeof(context.sendNonce));
        std::memcpy(context.recvNonce, context.sendNonce, sizeof(context.recvNonce));
        context.sendUses = context.recvUses = 0;
        context.sealedSequence = -1;
    }
    std::vector<uint8_t> block;
    CHANNEL *channel;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static SecuredRecord &record = *[] {
        zrsrv::crypto::Initialize();
        return new SecuredRecord;
    }();
    CHANNEL *channel = record.channel;
    // The channel hands the layer no reply shorter than a header.
    if (size < 1 + sizeof(KIVOHDR))
        return 0;
    // Byte 0: the room the caller gives for the reply; the rest the reply.
    const uint32_t room = 8 + data[0] * 16u;
    const uint8_t *reply = data + 1;
    const uint32_t replyLength = static_cast<uint32_t>(size - 1 > KIVO_SECURITY_BUFFER_SIZE ? KIVO_SECURITY_BUFFER_SIZE
                                                                                           : size - 1);
    record.SameNonces();
    // A copy of exactly the reply's length, so a read past it is caught.
    std::vector<uint8_t> in(reply, reply + replyLength);
    std::vector<uint8_t> out(room);
    uint32_t outLength = room;
    KivoSec_ProcessRecvPacket(channel, in.data(), replyLength, out.data(), &outLength);
    fuzzsupport::Check(outLength <= room, "opened reply longer than the room given");

    // The reply's bytes as a request: sealed, then opened again.
    if (replyLength < sizeof(KIVOHDR) || replyLength + KIVOSEC_FRAME_OVERHEAD > KIVO_SECURITY_BUFFER_SIZE)
        return 0;
    std::vector<uint8_t> request(in);
    request[4] = 0x24; // a command that is sealed (information, 0x0124)
    request[5] = 0x01;
    request[6] = 0; // service 0
    record.SameNonces();
    KivoSec_ShouldEncryptRequest(channel, request.data());
    std::vector<uint8_t> sealed(KIVO_SECURITY_BUFFER_SIZE);
    uint32_t sealedLength = 0;
    fuzzsupport::Check(KivoSec_PrepareSendPacket(channel, request.data(), replyLength, sealed.data(), &sealedLength) ==
                           KIVOERR_Success,
                       "a request that fits is not sealed");
    std::vector<uint8_t> opened(KIVO_SECURITY_BUFFER_SIZE);
    uint32_t openedLength = static_cast<uint32_t>(opened.size());
    fuzzsupport::Check(KivoSec_ProcessRecvPacket(channel, sealed.data(), sealedLength, opened.data(), &openedLength) ==
                           KIVOERR_Success,
                       "a sealed request does not open under its key");
    fuzzsupport::Check(openedLength == replyLength + KIVOSEC_TOKEN_SIZE, "opened length");
    fuzzsupport::Check(std::memcmp(opened.data() + 8, request.data() + 8, replyLength - 8) == 0,
                       "the opened packet differs from what was sealed");
    fuzzsupport::Check(std::memcmp(opened.data() + replyLength, channel->secContext->sessionToken,
                                   KIVOSEC_TOKEN_SIZE) == 0,
                       "the session token did not travel with the packet");
    return 0;
}
