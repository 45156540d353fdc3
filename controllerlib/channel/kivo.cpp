#include "channel/kivo.h"

#include "channel/channeldebug.h"
#include "channel/kivochannel.h"
#include "channel/kivosec.h"
#include "runtime/clock.h"
#include "runtime/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// ---- module state ---------------------------------------------------------

std::atomic<int32_t> s_InitCount{0};
// Serialises the 0->1 and 1->0 steps, so that a caller never sees the module
// counted as initialised before its device layer and list are in place.
std::mutex s_InitLock;
std::recursive_mutex s_ListMutex;
CHANNEL *s_ListHead = nullptr;
int32_t s_DefaultRecvTimeout = KIVO_DEFAULT_RECV_TIMEOUT_MS;

const uint32_t kDeviceCreateAttempts = 5;
const int64_t kDeviceCreateRetryMs = 2000;
const int64_t kReopenPauseMs = 100;
const int64_t kDrainPauseMs = 100;
const int kDrainReads = 8;
const int kBusyWriteRetries = 10;
const int64_t kBusyWritePauseMs = 50;
const int64_t kBusyRecvPauseMs = 1000;
const uint32_t kRecvSliceMs = 6000;
const int kSequenceMismatches = 3;
const int64_t kClosePauseMs = 1000;
const int64_t kResetVerifyPauseMs = 1000;
const int32_t kResetVerifyDefaultSeconds = 60;

bool IsInitialized()
{
    int32_t expected = 0;
    // Compare-exchange of 0 with 0: an atomic read that also orders.
    return !s_InitCount.compare_exchange_strong(expected, 0);
}

bool GoodChannel(HCHANNEL channel) { return channel && channel->Signature == KIVO_CHANNEL_SIGNATURE; }

uint16_t Le16(const void *p)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t Le32(const void *p)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

struct ChannelLock
{
    explicit ChannelLock(CHANNEL *c) : channel(c) { pthread_mutex_lock(&channel->mutex); }
    ~ChannelLock() { pthread_mutex_unlock(&channel->mutex); }
    CHANNEL *channel;
};

struct BufferValues
{
    uint64_t sendCount, sendSize, recvCount, recvSize;
    bool securityAllowed;
};

BufferValues BuffersForType(uint32_t type)
{
    switch (type) {
    case 0:
    case 1:
    case 4:
        return {2, 4096, 2, 4096, true};
    case 5:
        return {2, 4096, 4, 4096, true};
    case 2:
    case 6:
    case 7:
        return {2, 1024, 2, 1024, false};
    case 3:
        return {2, 1024, 4, 1024, false};
    default:
        return {2, 4096, 2, 4096, false};
    }
}

size_t AlignUp(size_t n) { return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); }

// ---- device statuses ------------------------------------------------------

void CloseChannel(CHANNEL *channel)
{
    if (channel->hChannel)
        JzvCiClose(channel->hChannel);
    channel->hChannel = nullptr;
    channel->ChannelNumber = -1;
}

int32_t CiStatusToSystemErrorCode(CHANNEL *channel, JZVCI_STATUS status)
{
    switch (status) {
    case 25:
        channel->bNeedsReset = 1;
        if (channel->hChannel)
            CloseChannel(channel);
        break;
    case JzvCiErrNoDevices:
        if (channel->hChannel) {
            CloseChannel(channel);
            channel->bNeedsReset = 1;
        }
        break;
    case JzvCiErrBusy:
    case 36:
    case JzvCiErrIo:
        channel->bNeedsReset = 1;
        break;
    default:
        break;
    }
    return KivoDeviceStatusToChannelStatus(status);
}

// ---- opening and preparing ------------------------------------------------

int32_t CreateChannel(CHANNEL *channel)
{
    JZVCI_STATUS status = JzvCiErrNoChannel;
    JZVCI_HANDLE handle = nullptr;
    for (uint32_t attempt = 0; attempt < kDeviceCreateAttempts; ++attempt) {
        if (attempt > 0) {
            CHANNEL_LOG(WARNING, "CreateChannel: device status %u, trying again\n", status);
            zrsrv::Clock::SleepMs(kDeviceCreateRetryMs);
        }
        status = JzvCiCreate(0, &handle, channel->sendBufferCount, channel->sendBufferSize,
                             channel->recvBufferCount, channel->recvBufferSize, channel->priority);
        if (status == JzvCiSuccess || status == JzvCiErrNoDevices || status == JzvCiErrAccessDenied)
            break;
    }
    if (status == JzvCiSuccess) {
        channel->hChannel = handle;
        channel->ChannelNumber = JzvCiGetChannelNumber(handle, nullptr);
    } else {
        channel->ChannelNumber = -1;
    }
    return CiStatusToSystemErrorCode(channel, status);
}

int32_t CreateOrResetChannel(CHANNEL *channel)
{
    JZVCI_HANDLE old = channel->hChannel;
    if (old) {
        channel->hChannel = nullptr;
        zrsrv::Clock::SleepMs(kReopenPauseMs);
    }
    int32_t status = CreateChannel(channel);
    if (old) {
        JzvCiClose(old);
        // With a single node the old descriptor held it; it is free now.
        if (status != KIVOERR_Success)
            status = CreateChannel(channel);
    }
    return status;
}

void DrainRecvQueue(CHANNEL *channel)
{
    uint8_t stale[8];
    for (int i = 0; i < kDrainReads; ++i) {
        JZVCI_STATUS status = JzvCiSuccess;
        const uint32_t n = JzvCiRecv(channel->hChannel, stale, sizeof(stale), &status, nullptr);
        if (status != JzvCiSuccess)
            break;
        CHANNEL_LOG(DETAIL, "DrainRecvQueue: discarded %u bytes\n", n);
    }
}

int32_t PrepareChannel(CHANNEL *channel)
{
    zrsrv::Clock::SleepMs(kDrainPauseMs);
    DrainRecvQueue(channel);

    channel->bInitInProgress = 1;
    int32_t status = KIVOERR_Success;
    if (channel->bUsingSecurity) {
        const int32_t supported = KivoIsSecuritySupported();
        if (supported == 0) {
            channel->bUsingSecurity = 0;
            KivoSec_DropChannel(channel);
        } else if (supported < 0) {
            status = KIVOERR_NotReady;
        } else {
            channel->bNeedsNegotiation = 1;
            status = KivoSec_NegotiateEncryption(channel);
            if (status == KIVOERR_NotSupported) {
                channel->bUsingSecurity = 0;
                channel->bNeedsNegotiation = 0;
                KivoSec_DropChannel(channel);
                status = KIVOERR_Success;
            } else if (status == KIVOERR_Success) {
                channel->bNeedsNegotiation = 0;
                status = KivoSec_Authenticate(channel);
                if (status == KIVOERR_NotSupported)
                    status = KIVOERR_Success;
            }
        }
    }
    if (status == KIVOERR_Success && channel->initCallback)
        status = channel->initCallback(channel, channel->initContext);
    channel->bInitInProgress = 0;

    if (status == KIVOERR_Success) {
        channel->bNeedsReset = 0;
        return KIVOERR_Success;
    }
    CHANNEL_LOG(ERROR, "PrepareChannel: preparation failed (%d)\n", status);
    CloseChannel(channel);
    // Refused credentials stay tellable from a lost channel.
    return status == KIVOERR_AccessDenied ? KIVOERR_AccessDenied : KIVOERR_BrokenPipe;
}

int32_t CreateAndPrepareChannel(CHANNEL *channel)
{
    const int32_t status = CreateOrResetChannel(channel);
    if (!channel->hChannel)
        return status != KIVOERR_Success ? status : KIVOERR_GeneralFailure;
    return PrepareChannel(channel);
}

// ---- packets --------------------------------------------------------------

int32_t SendPacket(CHANNEL *channel, const void *packet)
{
    if (!channel->hChannel)
        return KIVOERR_BrokenPipe;
    uint32_t length = Le16(packet) & KIVO_SIZE_MASK;
    if (length < KIVO_MIN_PACKET || length > KIVO_MAX_PACKET)
        return KIVOERR_InvalidSize;
    const void *data = packet;
    if (channel->bUsingSecurity && !channel->bNeedsNegotiation && KivoSec_ShouldEncryptRequest(channel, packet)) {
        uint32_t sealed = 0;
        const int32_t status = KivoSec_PrepareSendPacket(channel, packet, length, channel->sendBuffer, &sealed);
        if (status != KIVOERR_Success)
            return status;
        data = channel->sendBuffer;
        length = sealed;
    }
    JZVCI_STATUS status = JzvCiSuccess;
    uint32_t written = JzvCiSend(channel->hChannel, data, length, &status);
    for (int retry = 0; status == JzvCiErrBusy && retry < kBusyWriteRetries; ++retry) {
        zrsrv::Clock::SleepMs(kBusyWritePauseMs);
        written = JzvCiSend(channel->hChannel, data, length, &status);
    }
    if (status == JzvCiSuccess && written != length) {
        // Half a packet on the wire is a lost packet, not a sent one.
        CHANNEL_LOG(ERROR, "SendPacket: short write (%u of %u)\n", written, length);
        status = JzvCiErrIo;
    }
    return CiStatusToSystemErrorCode(channel, status);
}

int32_t RecvPacket(CHANNEL *channel, void *buffer, int32_t length, int32_t timeoutMs, uint32_t *received)
{
    *received = 0;
    if (!channel->hChannel)
        return KIVOERR_BrokenPipe;
    if (length < static_cast<int32_t>(KIVO_MIN_PACKET))
        return KIVOERR_BufferTooSmall;
    const bool secured = channel->bUsingSecurity && !channel->bNeedsNegotiation;
    void *target = secured ? channel->recvBuffer : buffer;
    const uint32_t room = secured ? KIVO_SECURITY_BUFFER_SIZE : static_cast<uint32_t>(length);

    const int64_t seconds = (static_cast<int64_t>(timeoutMs) + 999) / 1000;
    const int64_t startSecond = zrsrv::Clock::NowMs() / 1000;
    int32_t status;
    uint32_t n = 0;
    for (;;) {
        JzvCiTimeout slice = {kRecvSliceMs, 0};
        JZVCI_STATUS device = JzvCiSuccess;
        n = JzvCiRecv(channel->hChannel, target, room, &device, seconds ? &slice : nullptr);
        status = CiStatusToSystemErrorCode(channel, device);
        if (status == EAGAIN || status == ETIMEDOUT) {
            if (seconds == 0)
                break;
        } else if (status == EBUSY) {
            zrsrv::Clock::SleepMs(kBusyRecvPauseMs);
        } else {
            break;
        }
        if (zrsrv::Clock::NowMs() / 1000 - startSecond >= seconds)
            break;
        if (!channel->hChannel)
            return KIVOERR_BrokenPipe;
    }
    if (status != KIVOERR_Success)
        return status;
    if (n < KIVO_MIN_PACKET) {
        CHANNEL_LOG(ERROR, "Runt packet (Size=%d)\n", static_cast<int>(n));
        return EPROTO;
    }
    if (secured) {
        uint32_t plain = static_cast<uint32_t>(length);
        status = KivoSec_ProcessRecvPacket(channel, channel->recvBuffer, n, buffer, &plain);
        if (status != KIVOERR_Success)
            return status;
        n = plain;
    }
    *received = n;
    return KIVOERR_Success;
}

int32_t PacketExchange(CHANNEL *channel, const void *request, void *response, int32_t responseLength,
                       int32_t timeoutMs, int32_t *requestSent = nullptr)
{
    int32_t status = SendPacket(channel, request);
    uint32_t received = 0;
    if (status == KIVOERR_Success) {
        if (requestSent)
            *requestSent = 1;
        const uint16_t sent = Le16(static_cast<const uint8_t *>(request) + 2);
        for (int mismatches = 0;;) {
            status = RecvPacket(channel, response, responseLength, timeoutMs, &received);
            if (status != KIVOERR_Success)
                break;
            const uint16_t got = Le16(static_cast<const uint8_t *>(response) + 2);
            if (got == sent)
                break;
            CHANNEL_LOG(WARNING, "Sequence number mismatch (Sent=%04X, Recv=%04X)\n", sent, got);
            if (++mismatches == kSequenceMismatches) {
                status = EPROTO;
                break;
            }
        }
    }
    if (status == KIVOERR_Success) {
        const uint8_t *reply = static_cast<const uint8_t *>(response);
        const uint32_t size = Le16(reply);
        if (Le16(reply + 4) == KIVO_ERROR_COMMAND) {
            if (received < 12) {
                status = KIVOERR_CommandFailed;
            } else if (Le32(reply + 8) == KIVO_ERROR_ACCESS_DENIED) {
                CHANNEL_LOG(ERROR, "Access Denied\n");
                status = KIVOERR_AccessDenied;
            } else {
                CHANNEL_LOG(ERROR, "Command Failed\n");
                status = KIVOERR_CommandFailed;
            }
        } else if (size > static_cast<uint32_t>(responseLength)) {
            CHANNEL_LOG(ERROR, "Buffer overflow (PktLen=%04X, BuffLen=%04X)\n", size,
                        static_cast<unsigned>(responseLength));
            status = KIVOERR_BufferTooSmall;
        } else if (received < size) {
            CHANNEL_LOG(ERROR, "Incomplete packet (Recv=%04X, PktLen=%04X)\n", received, size);
            status = EPROTO;
        }
    }
    if (status == EAGAIN || status == ETIMEDOUT)
        CHANNEL_LOG(ERROR, "Receive timeout\n");
    else if (status != KIVOERR_Success)
        CHANNEL_LOG(ERROR, "Exchange failed (%d)\n", status);
    return status;
}

int32_t BadChannel(const char *function, HCHANNEL channel)
{
    CHANNEL_LOG(ERROR, "%s: Invalid HCHANNEL: %p, returning %d\n", function, static_cast<void *>(channel),
                KIVOERR_InvalidParameter);
    return KIVOERR_InvalidParameter;
}

// The common entry check: 84 before initialisation, 22 for a bad handle.
int32_t CheckEntry(const char *function, HCHANNEL channel)
{
    if (!IsInitialized())
        return KIVOERR_NotReady;
    if (!GoodChannel(channel))
        return BadChannel(function, channel);
    return KIVOERR_Success;
}

struct Trace
{
    explicit Trace(const char *f) : function(f) { CHANNEL_LOG(TRACE, "%s: start\n", function); }
    ~Trace() { CHANNEL_LOG(TRACE, "%s: end\n", function); }
    const char *function;
};

} // namespace

int32_t KivoDeviceStatusToChannelStatus(uint32_t status)
{
    static const int32_t table[42] = {
        0,  19, 19, 12, 5,  22, 22, 12, 12, 12, //  0 -  9
        12, 22, 2,  2,  12, 12, 12, 12, 12, 5,  // 10 - 19
        16, 11, 5,  5,  13, 32, 5,  5,  5,  5,  // 20 - 29
        5,  95, 5,  5,  110, 5, 32, 5,  32, 22, // 30 - 39
        5,  5,                                  // 40 - 41
    };
    return table[status > 41 ? 41 : status];
}

// ---- module ---------------------------------------------------------------

void KivoInitialize(void *context)
{
    Trace trace("KivoInitialize");
    std::lock_guard<std::mutex> guard(s_InitLock);
    if (s_InitCount.load() == 0) {
        JzvCiInitialize(context);
        {
            std::lock_guard<std::recursive_mutex> list(s_ListMutex);
            s_ListHead = nullptr;
        }
        KivoSec_Initialize();
    }
    s_InitCount.fetch_add(1);
}

void KivoTerminate()
{
    Trace trace("KivoTerminate");
    std::lock_guard<std::mutex> guard(s_InitLock);
    const int32_t count = s_InitCount.load();
    if (count <= 0) {
        CHANNEL_LOG(ERROR, "KivoTerminate: Negative init count!\n");
        return;
    }
    if (count == 1) {
        for (;;) {
            CHANNEL *channel;
            {
                std::lock_guard<std::recursive_mutex> list(s_ListMutex);
                channel = s_ListHead;
            }
            if (!channel)
                break;
            CHANNEL_LOG(WARNING, "KivoTerminate: closing channel %p left open\n", static_cast<void *>(channel));
            KivoClose(channel);
        }
        KivoSec_Terminate();
        JzvCiTerminate();
    }
    s_InitCount.fetch_sub(1);
}

// ---- channels -------------------------------------------------------------

int32_t KivoCreate(HCHANNEL *channel)
{
    Trace trace("KivoCreate");
    return KivoCreateSpecial(channel, 0);
}

int32_t KivoCreateSpecial(HCHANNEL *out, uint32_t type)
{
    Trace trace("KivoCreateSpecial");
    if (!IsInitialized())
        return KIVOERR_NotReady;
    if (!out)
        return KIVOERR_InvalidParameter;
    *out = nullptr;

    const BufferValues buffers = BuffersForType(type);
    const bool secured = buffers.securityAllowed && KivoIsSecuritySupported() != 0;
    const size_t recordSize = AlignUp(sizeof(CHANNEL));
    const size_t contextSize = secured ? AlignUp(KivoSec_ContextSize()) : 0;
    const size_t total = recordSize + (secured ? contextSize + 3 * KIVO_SECURITY_BUFFER_SIZE : 0);
    uint8_t *block = nullptr;
    try {
        block = static_cast<uint8_t *>(CallocMem(1, total));
    } catch (const std::bad_alloc &) {
        CHANNEL_LOG(ERROR, "KivoCreateSpecial: out of memory\n");
        return ENOMEM;
    }
    CHANNEL *channel = reinterpret_cast<CHANNEL *>(block);
    channel->Signature = KIVO_CHANNEL_SIGNATURE;
    channel->ChannelNumber = -1;
    channel->type = type;
    channel->sendBufferCount = buffers.sendCount;
    channel->sendBufferSize = buffers.sendSize;
    channel->recvBufferCount = buffers.recvCount;
    channel->recvBufferSize = buffers.recvSize;
    channel->priority = 0;
    channel->recvTimeout = s_DefaultRecvTimeout;
    if (secured) {
        uint8_t *behind = block + recordSize;
        channel->bUsingSecurity = 1;
        channel->secContext = reinterpret_cast<KivoSecContext *>(behind);
        channel->recvBuffer = behind + contextSize;
        channel->sendBuffer = channel->recvBuffer + KIVO_SECURITY_BUFFER_SIZE;
        channel->spareBuffer = channel->sendBuffer + KIVO_SECURITY_BUFFER_SIZE;
        const int32_t status = KivoSec_CreateChannel(channel);
        if (status != KIVOERR_Success) {
            channel->Signature = KIVO_CHANNEL_FREED;
            FreeMem(block);
            return status;
        }
    }
    pthread_mutexattr_init(&channel->mutexAttr);
    pthread_mutexattr_settype(&channel->mutexAttr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&channel->mutex, &channel->mutexAttr);
    {
        std::lock_guard<std::recursive_mutex> list(s_ListMutex);
        channel->next = s_ListHead;
        if (s_ListHead)
            s_ListHead->previous = channel;
        s_ListHead = channel;
    }
    CHANNEL_LOG(DETAIL, "KivoCreateSpecial: channel %p, type %u, security %d\n", static_cast<void *>(channel), type,
                channel->bUsingSecurity);
    *out = channel;
    return KIVOERR_Success;
}

int32_t KivoClose(HCHANNEL channel)
{
    Trace trace("KivoClose");
    if (!GoodChannel(channel))
        return BadChannel("KivoClose", channel);
    if (channel->secContext)
        KivoSec_CloseChannel(channel);
    {
        std::lock_guard<std::recursive_mutex> list(s_ListMutex);
        if (channel->previous)
            channel->previous->next = channel->next;
        else if (s_ListHead == channel)
            s_ListHead = channel->next;
        if (channel->next)
            channel->next->previous = channel->previous;
        channel->previous = channel->next = nullptr;
    }
    CloseChannel(channel);
    zrsrv::Clock::SleepMs(kClosePauseMs);
    pthread_mutex_destroy(&channel->mutex);
    pthread_mutexattr_destroy(&channel->mutexAttr);
    channel->Signature = KIVO_CHANNEL_FREED;
    FreeMem(channel);
    return KIVOERR_Success;
}

int32_t KivoNeedsReset(HCHANNEL channel)
{
    Trace trace("KivoNeedsReset");
    if (const int32_t bad = CheckEntry("KivoNeedsReset", channel))
        return bad;
    return !channel->hChannel || channel->bNeedsReset ? 1 : 0;
}

int32_t KivoResetSpecial(HCHANNEL channel, uint32_t force)
{
    Trace trace("KivoResetSpecial");
    if (const int32_t bad = CheckEntry("KivoResetSpecial", channel))
        return bad;
    // Taken before the flag is read: only the preparing thread itself can
    // see bInitInProgress set; any other waits until preparation is over.
    ChannelLock lock(channel);
    if (channel->bInitInProgress) {
        CHANNEL_LOG(ERROR, "KivoResetSpecial: Reset invalid during init callback, returing %d\n",
                    KIVOERR_InvalidParameter);
        return KIVOERR_InvalidParameter;
    }
    if (!channel->hChannel || force || channel->bNeedsReset)
        return CreateAndPrepareChannel(channel);
    return KIVOERR_Success;
}

int32_t KivoReset(HCHANNEL channel)
{
    Trace trace("KivoReset");
    return KivoResetSpecial(channel, 0);
}

int32_t KivoResetAndVerify(HCHANNEL channel, int32_t seconds)
{
    Trace trace("KivoResetAndVerify");
    // Checked once here: a bad handle would otherwise be retried for the
    // whole time limit.
    if (const int32_t bad = CheckEntry("KivoResetAndVerify", channel))
        return bad;
    const int64_t limitMs = static_cast<int64_t>(seconds ? seconds : kResetVerifyDefaultSeconds) * 1000;
    const int64_t start = zrsrv::Clock::NowMs();
    for (;;) {
        int32_t status = KivoResetSpecial(channel, 1);
        if (status == ENODEV || status == KIVOERR_AccessDenied) {
            CHANNEL_LOG(ERROR, "KivoResetAndVerify: Fatal error on CHANNEL %p\n", static_cast<void *>(channel));
            return status;
        }
        if (status == KIVOERR_Success) {
            status = KivoPing(channel);
            if (status == KIVOERR_Success)
                return KIVOERR_Success;
        }
        CHANNEL_LOG(WARNING, "KivoResetAndVerify: attempt failed (%d)\n", status);
        if (zrsrv::Clock::NowMs() - start > limitMs)
            return ETIMEDOUT;
        zrsrv::Clock::SleepMs(kResetVerifyPauseMs);
    }
}

int32_t KivoPing(HCHANNEL channel)
{
    Trace trace("KivoPing");
    uint8_t request[KIVO_PING_SIZE] = {};
    uint8_t response[KIVO_PING_SIZE] = {};
    const KIVOHDR header = {KIVO_PING_SIZE, KIVO_PING_SEQUENCE, KIVO_PING_COMMAND, KIVO_SERVICE_COMMANDS, 0};
    std::memcpy(request, &header, sizeof(header));
    return KivoPacketExchangeSpecifyTimeout(channel, request, response, sizeof(response),
                                            KIVO_DEFAULT_EXCHANGE_TIMEOUT_MS);
}

// ---- exchanges ------------------------------------------------------------

int32_t KivoPacketExchange(HCHANNEL channel, const void *request, void *response, int32_t responseLength)
{
    Trace trace("KivoPacketExchange");
    return KivoPacketExchangeSpecifyTimeout(channel, request, response, responseLength,
                                            KIVO_DEFAULT_EXCHANGE_TIMEOUT_MS);
}

int32_t KivoPacketExchangeSpecifyTimeout(HCHANNEL channel, const void *request, void *response,
                                         int32_t responseLength, int32_t timeoutMs)
{
    return KivoPacketExchangeTellingSend(channel, request, response, responseLength, timeoutMs, nullptr);
}

// Traced and checked under the name of the exchange it is one form of.
int32_t KivoPacketExchangeTellingSend(HCHANNEL channel, const void *request, void *response,
                                      int32_t responseLength, int32_t timeoutMs, int32_t *requestSent)
{
    Trace trace("KivoPacketExchangeSpecifyTimeout");
    if (requestSent)
        *requestSent = 0;
    if (const int32_t bad = CheckEntry("KivoPacketExchangeSpecifyTimeout", channel))
        return bad;
    if (!request || !response)
        return KIVOERR_InvalidParameter;
    if (responseLength < static_cast<int32_t>(sizeof(KIVOHDR))) {
        CHANNEL_LOG(ERROR, "ResponseBufferLength < sizeof(KIVOHDR)\n");
        return KIVOERR_InvalidParameter;
    }
    if (timeoutMs < 0)
        return KIVOERR_InvalidParameter;

    ChannelLock lock(channel);
    if (timeoutMs == 0)
        timeoutMs = channel->recvTimeout;
    // The channel's own preparation (security layer, init callback) on the
    // thread that holds the mutex goes straight to the device. Another thread
    // cannot get here while it runs: it waits on the mutex above.
    if (channel->bInitInProgress)
        return PacketExchange(channel, request, response, responseLength, timeoutMs, requestSent);
    if (channel->bNeedsReset && !channel->bAutoReset) {
        CHANNEL_LOG(WARNING, "Channel needs to be reset, returning %d\n", KIVOERR_BrokenPipe);
        return KIVOERR_BrokenPipe;
    }
    int32_t status = KIVOERR_GeneralFailure;
    for (int pass = 0; pass < 2; ++pass) {
        if (!channel->hChannel || channel->bNeedsReset || KivoSec_NeedsNewKey(channel)) {
            status = CreateAndPrepareChannel(channel);
            if (status != KIVOERR_Success)
                break;
        }
        if (channel->bNeedsNegotiation && channel->bUsingSecurity) {
            channel->bInitInProgress = 1;
            status = KivoSec_NegotiateEncryption(channel);
            if (status == KIVOERR_Success)
                channel->bNeedsNegotiation = 0;
            channel->bInitInProgress = 0;
            if (status != KIVOERR_Success)
                break;
        }
        status = PacketExchange(channel, request, response, responseLength, timeoutMs, requestSent);
        if (status == KIVOERR_Success)
            break;
        if (!(pass == 0 && channel->bNeedsReset && channel->bAutoReset))
            break;
    }
    return status;
}

int32_t KivoSend(HCHANNEL channel, const void *packet)
{
    Trace trace("KivoSend");
    if (const int32_t bad = CheckEntry("KivoSend", channel))
        return bad;
    if (!packet)
        return KIVOERR_InvalidParameter;
    ChannelLock lock(channel);
    if (channel->bInitInProgress)
        return SendPacket(channel, packet);
    if (channel->bNeedsReset) {
        CHANNEL_LOG(WARNING, "Channel needs to be reset, returning KIVOERR_BrokenPipe (%d)\n", KIVOERR_BrokenPipe);
        return KIVOERR_BrokenPipe;
    }
    if (!channel->hChannel || KivoSec_NeedsNewKey(channel)) {
        const int32_t status = CreateAndPrepareChannel(channel);
        if (status != KIVOERR_Success)
            return status;
    }
    return SendPacket(channel, packet);
}

int32_t KivoRecvSpecifyTimeout(HCHANNEL channel, void *buffer, int32_t length, int32_t timeoutMs)
{
    Trace trace("KivoRecvSpecifyTimeout");
    if (const int32_t bad = CheckEntry("KivoRecvSpecifyTimeout", channel))
        return bad;
    if (!buffer || length < static_cast<int32_t>(KIVO_MIN_PACKET) || timeoutMs < 0)
        return KIVOERR_InvalidParameter;
    ChannelLock lock(channel);
    if (timeoutMs == 0)
        timeoutMs = channel->recvTimeout;
    uint32_t received = 0;
    if (channel->bInitInProgress)
        return RecvPacket(channel, buffer, length, timeoutMs, &received);
    if (channel->bNeedsReset) {
        CHANNEL_LOG(WARNING, "Channel needs to be reset, returning KIVOERR_BrokenPipe (%d)\n", KIVOERR_BrokenPipe);
        return KIVOERR_BrokenPipe;
    }
    if (!channel->hChannel) {
        const int32_t status = CreateAndPrepareChannel(channel);
        if (status != KIVOERR_Success)
            return status;
    }
    const int32_t status = RecvPacket(channel, buffer, length, timeoutMs, &received);
    if (status != KIVOERR_Success)
        return status;
    const uint32_t size = Le16(buffer);
    if (size > static_cast<uint32_t>(length))
        return KIVOERR_BufferTooSmall;
    if (size > received && Le16(static_cast<const uint8_t *>(buffer) + 4) != KIVO_ERROR_COMMAND)
        return EPROTO;
    return KIVOERR_Success;
}

int32_t KivoRecv(HCHANNEL channel, void *buffer, int32_t length)
{
    Trace trace("KivoRecv");
    return KivoRecvSpecifyTimeout(channel, buffer, length, 0);
}

// ---- channel settings -----------------------------------------------------

int32_t KivoGetSessionKey(HCHANNEL channel, void *key, int32_t *keyLength)
{
    Trace trace("KivoGetSessionKey");
    if (const int32_t bad = CheckEntry("KivoGetSessionKey", channel))
        return bad;
    if (!key || !keyLength)
        return KIVOERR_InvalidParameter;
    ChannelLock lock(channel);
    if (channel->bInitInProgress)
        return KIVOERR_NotReady;
    if (channel->bNeedsReset && !channel->bAutoReset)
        return KIVOERR_BrokenPipe;
    if (!channel->bUsingSecurity)
        return KIVOERR_NotSupported;
    if (!channel->hChannel || channel->bNeedsReset) {
        const int32_t status = CreateAndPrepareChannel(channel);
        if (status != KIVOERR_Success)
            return status;
    }
    if (!channel->bUsingSecurity)
        return KIVOERR_NotSupported;
    return KivoSec_GetSessionKey(channel, key, keyLength);
}

int32_t KivoGetDefaultRecvTimeout(uint32_t *milliseconds)
{
    Trace trace("KivoGetDefaultRecvTimeout");
    if (!IsInitialized())
        return KIVOERR_NotReady;
    if (!milliseconds)
        return KIVOERR_InvalidParameter;
    *milliseconds = static_cast<uint32_t>(s_DefaultRecvTimeout);
    return KIVOERR_Success;
}

int32_t KivoSetDefaultRecvTimeout(int32_t milliseconds)
{
    Trace trace("KivoSetDefaultRecvTimeout");
    if (!IsInitialized())
        return KIVOERR_NotReady;
    if (milliseconds <= 0)
        return KIVOERR_InvalidParameter;
    s_DefaultRecvTimeout = milliseconds;
    return KIVOERR_Success;
}

int32_t KivoGetRecvTimeout(HCHANNEL channel, uint32_t *milliseconds)
{
    Trace trace("KivoGetRecvTimeout");
    if (const int32_t bad = CheckEntry("KivoGetRecvTimeout", channel))
        return bad;
    if (!milliseconds)
        return KIVOERR_InvalidParameter;
    *milliseconds = static_cast<uint32_t>(channel->recvTimeout);
    return KIVOERR_Success;
}

int32_t KivoSetRecvTimeout(HCHANNEL channel, int32_t milliseconds)
{
    Trace trace("KivoSetRecvTimeout");
    if (const int32_t bad = CheckEntry("KivoSetRecvTimeout", channel))
        return bad;
    if (milliseconds < 0)
        return KIVOERR_InvalidParameter;
    channel->recvTimeout = milliseconds ? milliseconds : s_DefaultRecvTimeout;
    return KIVOERR_Success;
}

int32_t KivoGetAutoReset(HCHANNEL channel, uint32_t *flag)
{
    Trace trace("KivoGetAutoReset");
    if (const int32_t bad = CheckEntry("KivoGetAutoReset", channel))
        return bad;
    if (!flag)
        return KIVOERR_InvalidParameter;
    *flag = channel->bAutoReset ? 1 : 0;
    return KIVOERR_Success;
}

int32_t KivoSetAutoReset(HCHANNEL channel, uint32_t flag)
{
    Trace trace("KivoSetAutoReset");
    if (const int32_t bad = CheckEntry("KivoSetAutoReset", channel))
        return bad;
    channel->bAutoReset = flag ? 1 : 0;
    return KIVOERR_Success;
}

void KivoSetAbortEvent(HCHANNEL channel, void *event)
{
    Trace trace("KivoSetAbortEvent");
    if (IsInitialized() && GoodChannel(channel))
        channel->abortEvent = event;
}

int32_t KivoSetInitCallback(HCHANNEL channel, KIVO_INIT_CALLBACK callback, void *context)
{
    Trace trace("KivoSetInitCallback");
    if (const int32_t bad = CheckEntry("KivoSetInitCallback", channel))
        return bad;
    channel->initCallback = callback;
    channel->initContext = context;
    return KIVOERR_Success;
}

int32_t TranslateErrorCode(ZRSRV_RC rc)
{
    Trace trace("TranslateErrorCode");
    switch (rc) {
    case 0:
        return KIVOERR_Success;
    case -2:
    case -14:
        return KIVOERR_InvalidParameter;
    case -15:
    case -16:
        return EPROTO;
    case -4:
        return KIVOERR_NotSupported;
    case -31:
        return KIVOERR_NotReady;
    case -8:
        return KIVOERR_AccessDenied;
    default:
        return KIVOERR_GeneralFailure;
    }
}

// ---- KIVO::Channel --------------------------------------------------------

namespace KIVO {

Channel::Channel() : hChannel(nullptr), status(0), closeTheHandle(false) {}

Channel::Channel(uint32_t type) : Channel() { Create(type); }

Channel::~Channel() { Close(); }

int32_t Channel::Create(uint32_t type)
{
    if (hChannel && !closeTheHandle) {
        status = KIVOERR_NotSupported;
        return status;
    }
    if (hChannel) {
        const int32_t closed = KivoClose(hChannel);
        if (closed != KIVOERR_Success) {
            status = closed;
            return status;
        }
        hChannel = nullptr;
    }
    status = KivoCreateSpecial(&hChannel, type);
    closeTheHandle = true;
    return status;
}

int32_t Channel::Close()
{
    if (!hChannel) {
        status = KIVOERR_Success;
    } else if (closeTheHandle) {
        status = KivoClose(hChannel);
        hChannel = nullptr;
        closeTheHandle = false;
    } else {
        status = KIVOERR_NotSupported;
    }
    return status;
}

} // namespace KIVO
