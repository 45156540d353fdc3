#pragma once
// Controller command objects: each holds one request packet and one response
// buffer, runs one exchange over a host channel and then carries the
// transaction status (the channel's) and the command status (the status word
// the controller wrote into its reply).
#include <cstddef>
#include <cstdint>

#include "channel/kivo.h"

namespace YOLF {

// Result of the Zol:: controller functions: 0 success, 2 bad arguments,
// 65535 transaction failure, otherwise the mapped controller status.
typedef uint32_t ReturnCode;

enum : ReturnCode {
    RC_Success = 0,
    RC_BadArguments = 2,
    RC_TransactionFailed = 65535,
};

const int32_t HEADER_SIZE = 8;
const size_t STATUS_WORD_OFFSET = 8;

class COMMAND
{
public:
    virtual ~COMMAND();
    virtual void ProcessResponse();

    // Gives the request the next sequence number and exchanges it; with
    // requestSent, tells whether the request left whole for the controller.
    static int32_t Exchange(KIVO::Channel *channel, void *request, void *response, int32_t responseLength,
                            int32_t timeoutMs, bool *requestSent = nullptr);
    // The next sequence number: 1 to 0xFFFE, skipping 0xFFFF and 0.
    static uint16_t NextSequence();
    // Tests only, never the program: the counter as a fresh process has it.
    static void ForgetSequence();
    bool Execute(int32_t timeoutMs);
    bool Execute(KIVO::Channel *channel, int32_t timeoutMs);
    static void ClearRequest(void *request);

    // Length of the reply as its header gives it (0 before a reply).
    size_t ReplyLength() const;
    // False, with the transaction marked as a bad reply, when the reply is
    // shorter than `bytes`: no field past the reply's end is ever used.
    bool RequireReply(size_t bytes);
    // Marks the reply as unusable (a count or length in it is out of range).
    void RejectReply();

    KIVO::Channel *channel;
    int32_t responseLength;
    uint8_t *request;
    uint8_t *response;
    int32_t transactionStatus;
    uint32_t commandStatus;
    int32_t timeout;
    bool hasStatusWord;
    bool retry;
    // Whether the controller may get the request twice. One that went out
    // and got no reply is sent again after the reset only when it may; one
    // whose send failed reached nothing and always may.
    bool repeatsSafely = true;
    // The last exchange's request left whole: after a failure, the
    // controller may have carried it out.
    bool requestSent = false;

protected:
    COMMAND(KIVO::Channel *channel, uint8_t *request, uint16_t requestSize, uint16_t command, uint8_t *response,
            int32_t responseLength, int32_t timeoutMs, bool hasStatusWord, bool retry);
    COMMAND(const COMMAND &) = delete;
    COMMAND &operator=(const COMMAND &) = delete;
};

ReturnCode GetRetCode(const COMMAND &command);
int ReportFailure(const char *function, const COMMAND &command);

namespace CMD {

class GetStatus : public COMMAND
{
public:
    enum : size_t {
        REQUEST_SIZE = 8,
        RESPONSE_SIZE = 100,
        MINOR_OFFSET = 16,
        MAJOR_OFFSET = 17,
        DATE_OFFSET = 18,
        GENERATION_OFFSET = 71,
        SECURITY_OFFSET = 72,
    };
    // Executes at once (time-out 0) when given a channel.
    explicit GetStatus(KIVO::Channel *channel);

    uint8_t requestPacket[REQUEST_SIZE];
    uint8_t responseBuffer[RESPONSE_SIZE];
};

class LegacyFlash : public COMMAND
{
public:
    enum : size_t {
        REQUEST_SIZE = 12,
        RESPONSE_SIZE = 189,
        SUBFUNCTION_OFFSET = 8,
        PASS_STRING_OFFSET = 66,
    };
    enum : uint32_t { GET_PASS_STRING = 4 };
    explicit LegacyFlash(KIVO::Channel *channel);

    uint8_t requestPacket[REQUEST_SIZE];
    uint8_t responseBuffer[RESPONSE_SIZE];
};

class GetWendleInfo : public COMMAND
{
public:
    enum : size_t { REQUEST_SIZE = 8, RESPONSE_SIZE = 24 };
    explicit GetWendleInfo(KIVO::Channel *channel);

    uint8_t requestPacket[REQUEST_SIZE];
    uint8_t responseBuffer[RESPONSE_SIZE];
};

// File repository transfer.
class GetOEM : public COMMAND
{
public:
    enum : size_t {
        REQUEST_SIZE = 152,
        RESPONSE_SIZE = 2088,
        SUBFUNCTION_OFFSET = 8,
        FILE_OFFSET_OFFSET = 16,
        NAME_OFFSET = 24,
        NAME_SIZE = 128,
        COUNT_OFFSET = 24,
        DATA_OFFSET = 40,
        CHUNK_SIZE = 2048,
    };
    enum : uint32_t { REPOSITORY_TRANSFER = 7 };
    explicit GetOEM(KIVO::Channel *channel);

    uint8_t requestPacket[REQUEST_SIZE];
    uint8_t responseBuffer[RESPONSE_SIZE];
};

} // namespace CMD
} // namespace YOLF
