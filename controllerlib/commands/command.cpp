#include "command.h"

#include <atomic>
#include <cstring>

#include "wirebytes.h"
#include "runtime/debuglog.h"

namespace YOLF {

namespace {

std::atomic<uint32_t> g_sequenceCounter(0);

const int32_t RESET_AND_VERIFY_SECONDS = 60;

enum : uint16_t {
    COMMAND_STATUS = 0x0002,
    COMMAND_LEGACY_FLASH = 0x0050,
    COMMAND_INFORMATION = 0x0124,
    COMMAND_OEM = 0x0129,
};

bool IsReservedSequence(uint32_t value)
{
    const uint16_t low = static_cast<uint16_t>(value);
    return low == 0xFFFF || low == 0x0000;
}

} // namespace

COMMAND::COMMAND(KIVO::Channel *channel_, uint8_t *request_, uint16_t requestSize, uint16_t command,
                 uint8_t *response_, int32_t responseLength_, int32_t timeoutMs, bool hasStatusWord_, bool retry_)
    : channel(channel_), responseLength(responseLength_), request(request_), response(response_),
      transactionStatus(KIVOERR_NotReady), commandStatus(0), timeout(timeoutMs), hasStatusWord(hasStatusWord_),
      retry(retry_)
{
    std::memset(request, 0, HEADER_SIZE);
    Wire::PutU16(request, 0, requestSize);
    Wire::PutU16(request, 4, command);
    ClearRequest(request);
    std::memset(response, 0, static_cast<size_t>(responseLength));
}

COMMAND::~COMMAND() {}

void COMMAND::ProcessResponse()
{
    if (hasStatusWord)
        commandStatus = Wire::GetU32(response, STATUS_WORD_OFFSET);
}

void COMMAND::ClearRequest(void *packet)
{
    uint8_t *bytes = static_cast<uint8_t *>(packet);
    const uint16_t size = Wire::GetU16(bytes, 0);
    if (size > HEADER_SIZE)
        std::memset(bytes + HEADER_SIZE, 0, size - HEADER_SIZE);
}

uint16_t COMMAND::NextSequence()
{
    uint32_t value = g_sequenceCounter.fetch_add(1) + 1;
    if (IsReservedSequence(value)) {
        value = g_sequenceCounter.fetch_add(1) + 1;
        if (IsReservedSequence(value))
            value = g_sequenceCounter.fetch_add(1) + 1;
    }
    return static_cast<uint16_t>(value);
}

void COMMAND::ForgetSequence() { g_sequenceCounter = 0; }

int32_t COMMAND::Exchange(KIVO::Channel *wrapper, void *requestPacket, void *responseBuffer, int32_t length,
                          int32_t timeoutMs, bool *requestSent)
{
    Wire::PutU16(static_cast<uint8_t *>(requestPacket), 2, NextSequence());
    int32_t sent = 0;
    const int32_t status = KivoPacketExchangeTellingSend(wrapper->hChannel, requestPacket, responseBuffer, length,
                                                         timeoutMs, &sent);
    wrapper->status = status;
    if (requestSent)
        *requestSent = sent != 0;
    return status;
}

bool COMMAND::Execute(int32_t timeoutMs)
{
    return Execute(channel, timeoutMs);
}

bool COMMAND::Execute(KIVO::Channel *wrapper, int32_t timeoutMs)
{
    requestSent = false;
    if (!wrapper || !request || !response || responseLength < HEADER_SIZE || timeoutMs < 0) {
        transactionStatus = KIVOERR_InvalidParameter;
        return false;
    }
    if (!wrapper->hChannel) {
        transactionStatus = KIVOERR_NotReady;
        return false;
    }
    // A stale reply of an earlier run must not be read as this one's.
    Wire::PutU16(response, 0, 0);
    int32_t status =
        Exchange(wrapper, request, response, responseLength, timeoutMs ? timeoutMs : timeout, &requestSent);
    if (status != KIVOERR_Success) {
        if (status == ENODEV || status == KIVOERR_AccessDenied || status == KIVOERR_CommandFailed) {
            transactionStatus = status;
            return false;
        }
        // A failed reset leaves the exchange's own failure as the command's;
        // the wrapper keeps the reset's. A request that went out may have
        // been carried out: it goes again only when twice is as once.
        if (retry && (!requestSent || repeatsSafely)) {
            const int32_t reset = KivoResetAndVerify(wrapper->hChannel, RESET_AND_VERIFY_SECONDS);
            wrapper->status = reset;
            if (reset == KIVOERR_Success)
                status = Exchange(wrapper, request, response, responseLength, timeout, &requestSent);
        }
        if (status != KIVOERR_Success) {
            transactionStatus = status;
            return false;
        }
    }
    transactionStatus = KIVOERR_Success;
    commandStatus = 0;
    // The status word is part of every reply of the family; a reply too
    // short to carry it is a bad reply, not a success.
    if (hasStatusWord && !RequireReply(STATUS_WORD_OFFSET + 4))
        return false;
    ProcessResponse();
    return transactionStatus == KIVOERR_Success && commandStatus == 0;
}

size_t COMMAND::ReplyLength() const
{
    const size_t length = Wire::GetU16(response, 0);
    return length < static_cast<size_t>(responseLength) ? length : static_cast<size_t>(responseLength);
}

bool COMMAND::RequireReply(size_t bytes)
{
    if (ReplyLength() >= bytes)
        return true;
    RejectReply();
    return false;
}

void COMMAND::RejectReply()
{
    transactionStatus = EPROTO;
}

ReturnCode GetRetCode(const COMMAND &command)
{
    DebugTrace trace("GetRetCode");
    if (command.transactionStatus != KIVOERR_Success)
        return RC_TransactionFailed;
    const uint32_t status = command.commandStatus;
    if (status == 100)
        return 1;
    if (status == 101)
        return 6;
    if (status >= 200)
        return status - 200;
    return status;
}

int ReportFailure(const char *function, const COMMAND &command)
{
    DebugTrace trace("ReportFailure");
    if (!IsDebugLevelEnabled(2))
        return 0;
    const char *what = "Transaction";
    unsigned long value = 0;
    if (command.transactionStatus != KIVOERR_Success) {
        value = static_cast<unsigned long>(static_cast<uint32_t>(command.transactionStatus));
    } else if (command.commandStatus != 0) {
        what = "Command";
        value = command.commandStatus;
    }
    DebugPrint("%s: %s failed (%lu)\n", function ? function : "", what, value);
    return 0;
}

namespace CMD {

GetStatus::GetStatus(KIVO::Channel *wrapper)
    : COMMAND(wrapper, requestPacket, REQUEST_SIZE, COMMAND_STATUS, responseBuffer, RESPONSE_SIZE, 0, true, true)
{
    if (wrapper)
        Execute(wrapper, 0);
}

LegacyFlash::LegacyFlash(KIVO::Channel *wrapper)
    : COMMAND(wrapper, requestPacket, REQUEST_SIZE, COMMAND_LEGACY_FLASH, responseBuffer, RESPONSE_SIZE, 0, true,
              true)
{
}

GetWendleInfo::GetWendleInfo(KIVO::Channel *wrapper)
    : COMMAND(wrapper, requestPacket, REQUEST_SIZE, COMMAND_INFORMATION, responseBuffer, RESPONSE_SIZE, 0, true,
              true)
{
}

GetOEM::GetOEM(KIVO::Channel *wrapper)
    : COMMAND(wrapper, requestPacket, REQUEST_SIZE, COMMAND_OEM, responseBuffer, RESPONSE_SIZE, 0, true, false)
{
}

} // namespace CMD
} // namespace YOLF
