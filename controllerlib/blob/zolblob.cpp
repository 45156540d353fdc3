// The Zol::BLOB functions: one command object per call on the caller's
// channel, results as controller return codes.
#include <cstdarg>
#include <cstring>

#include "blob/blob.h"
#include "../commands/wirebytes.h"
#include "runtime/clock.h"
#include "runtime/debuglog.h"

namespace Zol {
namespace BLOB {

namespace {

typedef YOLF::CMD::BLOB BlobCommand;
typedef YOLF::CMD::LegacyBLOB ListCommand;

const int SEVERITY_FAILURE = 2;
const int SEVERITY_DETAIL = 10;

const char *Shown(const char *text) { return text ? text : ""; }
bool IsEmpty(const char *text) { return !text || !*text; }

void Log(int severity, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Log(int severity, const char *format, ...)
{
    if (!IsDebugLevelEnabled(severity))
        return;
    va_list arguments;
    va_start(arguments, format);
    DebugPrintV(format, arguments);
    va_end(arguments);
}

bool BadArguments(KIVO::Channel *channel, const char *nameSpace, const char *key)
{
    return !channel || IsEmpty(nameSpace) || IsEmpty(key);
}

YOLF::ReturnCode Failed(const char *function, const YOLF::COMMAND &command)
{
    YOLF::ReportFailure(function, command);
    return YOLF::GetRetCode(command);
}

// One operation on a command object of its own; a failure is reported
// under the function's name.
template <typename Operation>
YOLF::ReturnCode Run(KIVO::Channel *channel, const char *function, Operation operation)
{
    BlobCommand command(channel);
    if (!operation(command))
        return Failed(function, command);
    return YOLF::RC_Success;
}

} // namespace

YOLF::ReturnCode Create(KIVO::Channel *channel, const char *nameSpace, const char *key, const YOLF::BlobInfo *info,
                        const char *ifNoneMatch)
{
    DebugTrace trace("Create");
    if (BadArguments(channel, nameSpace, key))
        return YOLF::RC_BadArguments;
    Log(SEVERITY_DETAIL, "Zol::BLOB::Create: %s:%s (ifNoneMatch = \"%s\")\n", nameSpace, key, Shown(ifNoneMatch));
    return Run(channel, "Zol::BLOB::Create",
               [&](BlobCommand &command) { return command.Create(nameSpace, key, info, ifNoneMatch); });
}

YOLF::ReturnCode Delete(KIVO::Channel *channel, const char *nameSpace, const char *key, const char *ifMatch)
{
    DebugTrace trace("Delete");
    if (BadArguments(channel, nameSpace, key))
        return YOLF::RC_BadArguments;
    Log(SEVERITY_DETAIL, "Zol::BLOB::Delete: %s:%s (ifMatch = \"%s\")\n", nameSpace, key, Shown(ifMatch));
    return Run(channel, "Zol::BLOB::Delete",
               [&](BlobCommand &command) { return command.Delete(nameSpace, key, ifMatch); });
}

YOLF::ReturnCode GetInfo(KIVO::Channel *channel, const char *nameSpace, const char *key, YOLF::BlobInfo *info,
                         uint64_t *length)
{
    DebugTrace trace("GetInfo");
    if (BadArguments(channel, nameSpace, key))
        return YOLF::RC_BadArguments;
    Log(SEVERITY_DETAIL, "Zol::BLOB::GetInfo: %s:%s\n", nameSpace, key);
    const YOLF::ReturnCode rc = Run(channel, "Zol::BLOB::GetInfo",
                                    [&](BlobCommand &command) { return command.GetInfo(nameSpace, key, info, length); });
    if (rc != YOLF::RC_Success)
        return rc;
    if (info)
        Log(SEVERITY_DETAIL, "Zol::BLOB::GetInfo: ETag = \"%s\"\n", info->etag);
    if (length)
        Log(SEVERITY_DETAIL, "Zol::BLOB::GetInfo: DataLength = %llu\n", static_cast<unsigned long long>(*length));
    return YOLF::RC_Success;
}

YOLF::ReturnCode Write(KIVO::Channel *channel, const char *nameSpace, const char *key, const void *data,
                       uint64_t length, const char *ifMatch, const char *newETag)
{
    DebugTrace trace("Write");
    if (BadArguments(channel, nameSpace, key) || !data || length > YOLF::BLOB_MAX_WHOLE_WRITE)
        return YOLF::RC_BadArguments;
    Log(SEVERITY_DETAIL, "Zol::BLOB::Write: %s:%s (ifMatch = \"%s\")\n", nameSpace, key, Shown(ifMatch));
    Log(SEVERITY_DETAIL, "Zol::BLOB::Write: pData = %p, dataLength = %llu, newETag = \"%s\"\n", data,
        static_cast<unsigned long long>(length), Shown(newETag));
    return Run(channel, "Zol::BLOB::Write",
               [&](BlobCommand &command) { return command.Write(nameSpace, key, data, length, ifMatch, newETag); });
}

YOLF::ReturnCode Finalize(KIVO::Channel *channel, const char *nameSpace, const char *key, const char *ifMatch)
{
    DebugTrace trace("Finalize");
    if (BadArguments(channel, nameSpace, key))
        return YOLF::RC_BadArguments;
    Log(SEVERITY_DETAIL, "Zol::BLOB::Finalize: %s:%s (ifMatch = \"%s\")\n", nameSpace, key, Shown(ifMatch));
    return Run(channel, "Zol::BLOB::Finalize",
               [&](BlobCommand &command) { return command.Finalize(nameSpace, key, ifMatch); });
}

YOLF::ReturnCode Read(KIVO::Channel *channel, const char *nameSpace, const char *key, zrsrv::ByteBuffer &output,
                      YOLF::BlobInfo *info, const char *ifMatch)
{
    if (BadArguments(channel, nameSpace, key))
        return YOLF::RC_BadArguments;
    Log(SEVERITY_DETAIL, "Zol::BLOB::Read: %s:%s (ifMatch = \"%s\")\n", nameSpace, key, Shown(ifMatch));
    const YOLF::ReturnCode rc = Run(channel, "Zol::BLOB::Read",
                                    [&](BlobCommand &command) { return command.Read(nameSpace, key, output, info, ifMatch); });
    if (rc != YOLF::RC_Success)
        return rc;
    Log(SEVERITY_DETAIL, "Zol::BLOB::Read: Read %lu bytes\n", static_cast<unsigned long>(output.GetLength()));
    if (info)
        Log(SEVERITY_DETAIL, "Zol::BLOB::Read: ETag = \"%s\"\n", info->etag);
    return YOLF::RC_Success;
}

namespace {

// Splits one page of names at '/': a separator at the very end adds
// nothing, two in a row add an empty name.
void AppendNames(const char *text, size_t length, std::vector<zrsrv::String> &names)
{
    size_t start = 0;
    while (start < length) {
        const void *slash = std::memchr(text + start, '/', length - start);
        const size_t end = slash ? static_cast<size_t>(static_cast<const char *>(slash) - text) : length;
        zrsrv::String name;
        name.Assign(text + start, end - start);
        names.push_back(std::move(name));
        start = end + 1;
    }
}

} // namespace

YOLF::ReturnCode List(KIVO::Channel *channel, const char *nameSpace, std::vector<zrsrv::String> &names)
{
    DebugTrace trace("List");
    if (!channel || IsEmpty(nameSpace))
        return YOLF::RC_BadArguments;
    names.clear();
    Log(SEVERITY_DETAIL, "Zol::BLOB::List: %s\n", nameSpace);
    ListCommand command(channel);
    uint32_t index = 0;
    bool retryAllowed = true;
    for (;;) {
        ListCommand::ClearRequest(command.request);
        command.request[ListCommand::SUBCOMMAND_OFFSET] = ListCommand::SUB_LIST;
        YOLF::Wire::PutU16(command.request, ListCommand::LIST_MAGIC_OFFSET, ListCommand::LIST_MAGIC);
        YOLF::Wire::PutText(command.request, ListCommand::NAMESPACE_OFFSET, ListCommand::NAMESPACE_SIZE, nameSpace);
        command.request[ListCommand::SEPARATOR_OFFSET] = '/';
        YOLF::Wire::PutU32(command.request, ListCommand::INDEX_OFFSET, index);

        const bool done = command.Execute(0);
        const bool more = !done && command.transactionStatus == KIVOERR_Success &&
                          command.commandStatus == ListCommand::STATUS_MORE_NAMES;
        if (done || more) {
            if (!command.RequireReply(ListCommand::NAMES_OFFSET))
                return Failed("Zol::BLOB::List", command);
            const size_t room = command.ReplyLength() - ListCommand::NAMES_OFFSET;
            const uint8_t *page = command.response + ListCommand::NAMES_OFFSET;
            const uint32_t count = YOLF::Wire::GetU32(command.response, ListCommand::COUNT_OFFSET);
            // The page must end inside the reply, and a page with more to
            // come must move the index on, or the listing never ends.
            if (!std::memchr(page, 0, room) || (more && (count == 0 || count > UINT32_MAX - index))) {
                command.RejectReply();
                return Failed("Zol::BLOB::List", command);
            }
            AppendNames(reinterpret_cast<const char *>(page), std::strlen(reinterpret_cast<const char *>(page)),
                        names);
            if (!more)
                return YOLF::RC_Success;
            index += count;
            continue;
        }
        if (command.transactionStatus == KIVOERR_Success && command.commandStatus == ListCommand::STATUS_BUSY &&
            retryAllowed) {
            retryAllowed = false;
            zrsrv::Clock::SleepUs(LIST_BUSY_PAUSE_US);
            continue;
        }
        return Failed("Zol::BLOB::List", command);
    }
}

namespace {

// A request the controller may run twice to the same end: one that reads,
// or a PUT that replaces a whole document.
bool RepeatsSafely(const char *request, uint64_t length)
{
    for (const char *method : {"GET ", "HEAD ", "PUT "}) {
        const size_t size = std::strlen(method);
        if (length >= size && std::memcmp(request, method, size) == 0)
            return true;
    }
    return false;
}

// Deletes a "volatile" BLOB of the exchange; the caller's view of the
// channel status is restored by the caller.
void DeleteVolatile(KIVO::Channel *channel, const char *key, const char *failureText)
{
    if (Delete(channel, REDFISH_NAMESPACE, key, nullptr) != YOLF::RC_Success)
        Log(SEVERITY_FAILURE, "%s", failureText);
}

} // namespace

YOLF::ReturnCode Redfish(KIVO::Channel *channel, const void *request, uint64_t length, zrsrv::ByteBuffer &output,
                         bool *requestSent)
{
    DebugTrace trace("Redfish");
    if (requestSent)
        *requestSent = false;
    if (!channel || !request || length == 0 || length > YOLF::BLOB_MAX_WHOLE_WRITE)
        return YOLF::RC_BadArguments;
    BlobCommand command(channel);
    command.repeatsSafely = RepeatsSafely(static_cast<const char *>(request), length);
    output.Free();

    char responseName[32];
    char requestName[32];
    YOLF::GetRandomName(responseName);
    bool requestHeld = false;
    bool responseHeld = true;
    YOLF::ReturnCode result = YOLF::RC_Success;

    BlobCommand::ClearRequest(command.request);
    YOLF::Wire::PutText(command.request, BlobCommand::REDFISH_RESPONSE_ID_OFFSET, YOLF::BLOB_NAMESPACE_SIZE,
                        REDFISH_NAMESPACE);
    YOLF::Wire::PutText(command.request, BlobCommand::REDFISH_RESPONSE_ID_OFFSET + YOLF::BLOB_NAMESPACE_SIZE,
                        YOLF::BLOB_KEY_SIZE, responseName);

    bool ready = true;
    if (length <= YOLF::BLOB_CHUNK_SIZE) {
        YOLF::Wire::PutU32(command.request, BlobCommand::REDFISH_LOCATION_OFFSET, 0);
        YOLF::Wire::PutU32(command.request, BlobCommand::REDFISH_INLINE_LENGTH_OFFSET, static_cast<uint32_t>(length));
        std::memcpy(command.request + BlobCommand::REDFISH_INLINE_OFFSET, request, static_cast<size_t>(length));
    } else {
        YOLF::GetRandomName(requestName);
        // Held from here on: a Create whose reply was lost may still have
        // made the BLOB on the controller.
        requestHeld = true;
        Log(SEVERITY_DETAIL, "Zol::BLOB::Redfish: Creating request data BLOB: %s\n", requestName);
        result = Create(channel, REDFISH_NAMESPACE, requestName, nullptr, nullptr);
        if (result != YOLF::RC_Success) {
            Log(SEVERITY_FAILURE, "Zol::BLOB::Redfish: Can't create request data BLOB\n");
            ready = false;
        } else {
            result = Write(channel, REDFISH_NAMESPACE, requestName, request, length, nullptr, nullptr);
            if (result != YOLF::RC_Success) {
                Log(SEVERITY_FAILURE, "Zol::BLOB::Redfish: Can't write request data BLOB\n");
                ready = false;
            }
        }
        if (ready) {
            YOLF::Wire::PutU32(command.request, BlobCommand::REDFISH_LOCATION_OFFSET, 1);
            YOLF::Wire::PutText(command.request, BlobCommand::REDFISH_INLINE_OFFSET, YOLF::BLOB_NAMESPACE_SIZE,
                                REDFISH_NAMESPACE);
            YOLF::Wire::PutText(command.request, BlobCommand::REDFISH_INLINE_OFFSET + YOLF::BLOB_NAMESPACE_SIZE,
                                YOLF::BLOB_KEY_SIZE, requestName);
        }
    }

    if (ready) {
        Log(SEVERITY_DETAIL, "Zol::BLOB::Redfish: Sending request to Zol\n");
        command.request[BlobCommand::SUBCOMMAND_OFFSET] = BlobCommand::SUB_REDFISH;
        const bool executed = command.Execute(REDFISH_TIMEOUT_MS);
        if (requestSent)
            *requestSent = command.requestSent;
        if (!executed || !command.RequireReply(BlobCommand::REDFISH_REPLY_DATA_OFFSET)) {
            // Even after a lost reply the controller may have written the
            // response BLOB, so its name stays held for the clean-up.
            result = Failed("Zol::BLOB::Redfish", command);
        } else if (YOLF::Wire::GetU32(command.response, BlobCommand::REDFISH_REPLY_LOCATION_OFFSET) == 0) {
            const uint32_t inlineLength =
                YOLF::Wire::GetU32(command.response, BlobCommand::REDFISH_REPLY_LENGTH_OFFSET);
            if (inlineLength > YOLF::BLOB_INLINE_RESPONSE_MAX ||
                !command.RequireReply(BlobCommand::REDFISH_REPLY_DATA_OFFSET + inlineLength)) {
                command.RejectReply();
                result = Failed("Zol::BLOB::Redfish", command);
            } else {
                output.Assign(command.response + BlobCommand::REDFISH_REPLY_DATA_OFFSET, inlineLength);
                responseHeld = false;
            }
        } else {
            result = Read(channel, REDFISH_NAMESPACE, responseName, output, nullptr, nullptr);
            if (result != YOLF::RC_Success) {
                Log(SEVERITY_FAILURE, "Zol::BLOB::Redfish: Can't read response data BLOB\n");
                output.Free();
            } else {
                Log(SEVERITY_DETAIL, "Zol::BLOB::Redfish: Received %lu byte response\n",
                    static_cast<unsigned long>(output.GetLength()));
            }
        }
    }

    // The clean-up's own exchanges never change the status the caller sees.
    const int32_t channelStatus = channel->status;
    if (requestHeld)
        DeleteVolatile(channel, requestName, "Zol::BLOB::Redfish: Can't delete request data BLOB\n");
    if (responseHeld)
        DeleteVolatile(channel, responseName, "Zol::BLOB::Redfish: Can't delete response data BLOB\n");
    channel->status = channelStatus;
    return result;
}

} // namespace BLOB
} // namespace Zol
