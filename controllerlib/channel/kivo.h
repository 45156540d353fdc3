#pragma once
// The host channel interface: a counted module initialisation, channels
// handed out as opaque HCHANNEL handles, request/response exchanges of
// packets that start with KIVOHDR, and the resets that recover a channel
// after the controller or its driver has gone away. Every function answers
// a channel status, a Linux errno value (0 success); none throws.
#include <cerrno>
#include <cstdint>

#include "runtime/returncode.h"

enum : int32_t {
    KIVOERR_Success = 0,
    KIVOERR_GeneralFailure = 5,
    KIVOERR_CommandFailed = 8,
    KIVOERR_AccessDenied = 13,
    KIVOERR_InvalidParameter = 22,
    KIVOERR_InvalidSize = 22,
    KIVOERR_BrokenPipe = 32,
    KIVOERR_BufferTooSmall = 34,
    KIVOERR_NotReady = 84,
    KIVOERR_NotSupported = 95,
};
// The other statuses are the errno values themselves: ENOENT (no node could
// be opened), EAGAIN (receive timed out), ENOMEM, EBUSY, ENODEV (no device
// node), EPROTO (runt, incomplete or unmatched reply) and ETIMEDOUT (the time
// limit of a reset-and-verify passed).
static_assert(ENOENT == 2 && EAGAIN == 11 && ENOMEM == 12 && EBUSY == 16 && ENODEV == 19 && EPROTO == 71 &&
                  ETIMEDOUT == 110,
              "channel statuses are Linux errno values");

// Packet header, little-endian on the wire, followed by the payload.
#pragma pack(push, 1)
struct KIVOHDR
{
    uint16_t size;     // whole packet, header included: 8 to 4096
    uint16_t sequence; // a reply repeats the request's
    uint16_t command;  // a reply sets bit 15; 0xFFFF is the error reply
    uint8_t service;   // 0 the controller command set, 17 the health log
    uint8_t flags;     // bit 0: encrypted
};
#pragma pack(pop)
static_assert(sizeof(KIVOHDR) == 8, "KIVOHDR is 8 bytes");

enum : uint32_t {
    KIVO_MIN_PACKET = 8,
    KIVO_MAX_PACKET = 4096,
    KIVO_SIZE_MASK = 0x3FFF,
    KIVO_REPLY_BIT = 0x8000,
    KIVO_ERROR_COMMAND = 0xFFFF,
    KIVO_ERROR_ACCESS_DENIED = 0xFFFF0004u,
    KIVO_SERVICE_COMMANDS = 0,
    KIVO_SERVICE_HEALTH_LOG = 17,
    KIVO_PING_COMMAND = 0x0FFF,
    KIVO_PING_SEQUENCE = 0xFFEE,
    KIVO_PING_SIZE = 16,
    KIVO_DEFAULT_EXCHANGE_TIMEOUT_MS = 180000,
    KIVO_DEFAULT_RECV_TIMEOUT_MS = 60000,
};

struct CHANNEL;
typedef CHANNEL *HCHANNEL;
typedef int32_t (*KIVO_INIT_CALLBACK)(HCHANNEL channel, void *context);

// Module
void KivoInitialize(void *context);
void KivoTerminate();

// Channels
int32_t KivoCreate(HCHANNEL *channel);
int32_t KivoCreateSpecial(HCHANNEL *channel, uint32_t type);
int32_t KivoClose(HCHANNEL channel);
int32_t KivoNeedsReset(HCHANNEL channel);
int32_t KivoResetSpecial(HCHANNEL channel, uint32_t force);
int32_t KivoReset(HCHANNEL channel);
int32_t KivoResetAndVerify(HCHANNEL channel, int32_t seconds);
int32_t KivoPing(HCHANNEL channel);

// Exchanges
int32_t KivoPacketExchange(HCHANNEL channel, const void *request, void *response, int32_t responseLength);
int32_t KivoPacketExchangeSpecifyTimeout(HCHANNEL channel, const void *request, void *response,
                                         int32_t responseLength, int32_t timeoutMs);
// The same, telling in *requestSent (1 or 0) whether the request left whole
// for the controller: after a failure that followed the send, the controller
// may have carried the request out.
int32_t KivoPacketExchangeTellingSend(HCHANNEL channel, const void *request, void *response,
                                      int32_t responseLength, int32_t timeoutMs, int32_t *requestSent);
int32_t KivoSend(HCHANNEL channel, const void *packet);
int32_t KivoRecvSpecifyTimeout(HCHANNEL channel, void *buffer, int32_t length, int32_t timeoutMs);
int32_t KivoRecv(HCHANNEL channel, void *buffer, int32_t length);

// Channel settings
int32_t KivoGetSessionKey(HCHANNEL channel, void *key, int32_t *keyLength);
int32_t KivoGetDefaultRecvTimeout(uint32_t *milliseconds);
int32_t KivoSetDefaultRecvTimeout(int32_t milliseconds);
int32_t KivoGetRecvTimeout(HCHANNEL channel, uint32_t *milliseconds);
int32_t KivoSetRecvTimeout(HCHANNEL channel, int32_t milliseconds);
int32_t KivoGetAutoReset(HCHANNEL channel, uint32_t *flag);
int32_t KivoSetAutoReset(HCHANNEL channel, uint32_t flag);
void KivoSetAbortEvent(HCHANNEL channel, void *event);
int32_t KivoSetInitCallback(HCHANNEL channel, KIVO_INIT_CALLBACK callback, void *context);

// The library's return codes as channel statuses.
int32_t TranslateErrorCode(ZRSRV_RC rc);

namespace KIVO {

// Owns a channel of a given type (or holds one it does not own, with
// closeTheHandle clear). Users call KivoInitialize before constructing it
// and KivoTerminate after destroying it.
class Channel
{
public:
    // No channel yet: a null handle, status 0, nothing owned; Create opens one.
    Channel();
    // Creates a channel of that type and owns it.
    explicit Channel(uint32_t type);
    ~Channel();
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    int32_t Create(uint32_t type);
    int32_t Close();

    HCHANNEL hChannel;
    int32_t status;
    bool closeTheHandle;
};

} // namespace KIVO
