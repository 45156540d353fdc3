#include "blob/blob.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "../commands/wirebytes.h"
#include "runtime/debuglog.h"

namespace YOLF {

namespace {

const uint16_t COMMAND_BLOB = 0x011C;
const uint16_t COMMAND_LEGACY_BLOB = 0x0108;
const int32_t BLOB_TIMEOUT_MS = 300000;

bool IsEmpty(const char *text) { return !text || !*text; }

void PutBlobId(uint8_t *packet, size_t offset, const char *nameSpace, const char *key)
{
    Wire::PutText(packet, offset, BLOB_NAMESPACE_SIZE, nameSpace);
    Wire::PutText(packet, offset + BLOB_NAMESPACE_SIZE, BLOB_KEY_SIZE, key);
}

void PutETag(uint8_t *packet, size_t offset, const char *etag)
{
    Wire::PutText(packet, offset, BLOB_ETAG_SIZE, etag);
}

void FillDefaultInfo(BlobInfo &info)
{
    std::memset(&info, 0, sizeof(info));
    info.format = 2;
    std::strcpy(info.contentType, "application/json");
    std::strcpy(info.contentEncoding, "identity");
    std::strcpy(info.etag, "00000000");
    std::strcpy(info.creator, "libzrsrv");
    std::strcpy(info.lastText, "none");
}

template <size_t N> void TerminateField(char (&field)[N]) { field[N - 1] = 0; }

} // namespace

namespace CMD {

BLOB::BLOB(KIVO::Channel *wrapper)
    : COMMAND(wrapper, requestPacket, REQUEST_SIZE, COMMAND_BLOB, responseBuffer, RESPONSE_SIZE, BLOB_TIMEOUT_MS,
              true, true)
{
}

bool BLOB::Refuse()
{
    transactionStatus = KIVOERR_InvalidParameter;
    return false;
}

bool BLOB::Begin(uint8_t subCommand, const char *nameSpace, const char *key)
{
    if (IsEmpty(nameSpace) || IsEmpty(key))
        return Refuse();
    ClearRequest(request);
    request[SUBCOMMAND_OFFSET] = subCommand;
    PutBlobId(request, ID_OFFSET, nameSpace, key);
    return true;
}

bool BLOB::Create(const char *nameSpace, const char *key, const BlobInfo *info, const char *ifNoneMatch)
{
    DebugTrace trace("BLOB::Create");
    if (!Begin(SUB_CREATE, nameSpace, key))
        return false;
    BlobInfo block;
    if (info)
        std::memcpy(&block, info, sizeof(block));
    else
        FillDefaultInfo(block);
    std::memcpy(request + AFTER_ID_OFFSET, &block, sizeof(block));
    PutETag(request, CREATE_IF_NONE_MATCH_OFFSET, ifNoneMatch);
    return Execute(0);
}

bool BLOB::Delete(const char *nameSpace, const char *key, const char *ifMatch)
{
    DebugTrace trace("BLOB::Delete");
    if (!Begin(SUB_DELETE, nameSpace, key))
        return false;
    PutETag(request, AFTER_ID_OFFSET, ifMatch);
    return Execute(0);
}

bool BLOB::Finalize(const char *nameSpace, const char *key, const char *ifMatch)
{
    DebugTrace trace("BLOB::Finalize");
    if (!Begin(SUB_FINALIZE, nameSpace, key))
        return false;
    PutETag(request, AFTER_ID_OFFSET, ifMatch);
    return Execute(0);
}

bool BLOB::GetInfo(const char *nameSpace, const char *key, BlobInfo *info, uint64_t *length)
{
    DebugTrace trace("BLOB::GetInfo");
    if (!info && !length)
        return Refuse();
    if (!Begin(SUB_GET_INFO, nameSpace, key))
        return false;
    if (!Execute(0) || !RequireReply(REPLY_DATA_OFFSET + (info ? sizeof(BlobInfo) : 0)))
        return false;
    if (info) {
        std::memcpy(info, response + REPLY_DATA_OFFSET, sizeof(*info));
        TerminateField(info->contentType);
        TerminateField(info->contentEncoding);
        TerminateField(info->etag);
        TerminateField(info->creator);
        TerminateField(info->lastText);
    }
    if (length)
        *length = Wire::GetU32(response, REPLY_LENGTH_OFFSET);
    return true;
}

bool BLOB::Read(const char *nameSpace, const char *key, uint32_t offset, void *destination, uint32_t wanted,
                uint64_t *count, const char *ifMatch)
{
    DebugTrace trace("BLOB::Read");
    if (!destination || !count)
        return Refuse();
    if (!Begin(SUB_READ, nameSpace, key))
        return false;
    const uint32_t asked = wanted < BLOB_CHUNK_SIZE ? wanted : BLOB_CHUNK_SIZE;
    Wire::PutU32(request, READ_OFFSET_OFFSET, offset);
    Wire::PutU32(request, READ_COUNT_OFFSET, asked);
    PutETag(request, READ_IF_MATCH_OFFSET, ifMatch);
    if (!Execute(0) || !RequireReply(REPLY_DATA_OFFSET))
        return false;
    // More than was asked for would run past the caller's room.
    const uint32_t returned = Wire::GetU32(response, REPLY_LENGTH_OFFSET);
    if (returned > asked) {
        RejectReply();
        return false;
    }
    if (!RequireReply(REPLY_DATA_OFFSET + returned))
        return false;
    std::memcpy(destination, response + REPLY_DATA_OFFSET, returned);
    *count = returned;
    return true;
}

bool BLOB::Write(const char *nameSpace, const char *key, uint32_t offset, const void *data, uint32_t length,
                 const char *ifMatch, const char *newETag)
{
    DebugTrace trace("BLOB::Write");
    if (!data || length > BLOB_CHUNK_SIZE)
        return Refuse();
    if (!Begin(SUB_WRITE, nameSpace, key))
        return false;
    PutETag(request, AFTER_ID_OFFSET, ifMatch);
    Wire::PutU32(request, WRITE_OFFSET_OFFSET, offset);
    Wire::PutU32(request, WRITE_LENGTH_OFFSET, length);
    if (IsEmpty(newETag)) {
        // No new ETag: the field is all 0xFF but its last byte.
        std::memset(request + WRITE_NEW_ETAG_OFFSET, 0xFF, BLOB_ETAG_SIZE - 1);
        request[WRITE_NEW_ETAG_OFFSET + BLOB_ETAG_SIZE - 1] = 0;
    } else {
        PutETag(request, WRITE_NEW_ETAG_OFFSET, newETag);
    }
    std::memcpy(request + WRITE_DATA_OFFSET, data, length);
    return Execute(0);
}

bool BLOB::Read(const char *nameSpace, const char *key, zrsrv::ByteBuffer &output, BlobInfo *info,
                const char *ifMatch)
{
    DebugTrace trace("BLOB::Read");
    uint64_t length = 0;
    if (!GetInfo(nameSpace, key, info, &length))
        return false;
    if (length == 0) {
        output.Free();
        return true;
    }
    if (length > BLOB_MAX_WHOLE_READ)
        return Refuse();
    output.Resize(static_cast<size_t>(length), true);
    std::memset(output.GetData(), 0, static_cast<size_t>(length));
    uint64_t offset = 0;
    while (offset < length) {
        const uint64_t left = length - offset;
        const uint32_t wanted = static_cast<uint32_t>(left < BLOB_CHUNK_SIZE ? left : BLOB_CHUNK_SIZE);
        uint64_t count = 0;
        if (!Read(nameSpace, key, static_cast<uint32_t>(offset), output.GetData() + offset, wanted, &count, ifMatch))
            return false;
        // A chunk that brings nothing before the end would be asked for
        // again forever.
        if (count == 0) {
            RejectReply();
            return false;
        }
        offset += count;
    }
    return true;
}

bool BLOB::Write(const char *nameSpace, const char *key, const void *data, uint64_t length, const char *ifMatch,
                 const char *newETag)
{
    DebugTrace trace("BLOB::Write");
    if (length > BLOB_MAX_WHOLE_WRITE || (length && !data))
        return Refuse();
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    for (uint64_t offset = 0; offset < length;) {
        const uint64_t left = length - offset;
        const uint32_t chunk = static_cast<uint32_t>(left < BLOB_CHUNK_SIZE ? left : BLOB_CHUNK_SIZE);
        if (!Write(nameSpace, key, static_cast<uint32_t>(offset), bytes + offset, chunk, ifMatch, newETag))
            return false;
        offset += chunk;
    }
    return true;
}

LegacyBLOB::LegacyBLOB(KIVO::Channel *wrapper)
    : COMMAND(wrapper, requestPacket, REQUEST_SIZE, COMMAND_LEGACY_BLOB, responseBuffer, RESPONSE_SIZE,
              BLOB_TIMEOUT_MS, true, true)
{
}

} // namespace CMD

void GetRandomName(char name[32])
{
    for (int i = 0; i < 31; ++i)
        name[i] = static_cast<char>('A' + (std::rand() % 26));
    name[31] = 0;
}

} // namespace YOLF
