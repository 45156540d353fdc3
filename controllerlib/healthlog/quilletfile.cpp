// The file and directory group of the health-log client.
#include "healthlog/quillet.h"

#include "healthlog/quilletcall.h"

#include <algorithm>
#include <cstring>

using quillet::Call;

namespace {

const int32_t kInvalid = -1;
const uint32_t kLastOrigin = 2;

// Sends a call whose payload is one name; 0 after a successful exchange,
// else the failure value.
int32_t SendName(Call &call, const char *operation, uint32_t offset, uint32_t field, const char *name)
{
    call.PutText(offset, field, name);
    return call.Execute(operation) ? 0 : call.Failure();
}

int32_t DirectoryHandleOnly(uint32_t function, const char *operation, uint32_t dirHandle)
{
    if (!quillet::HandleAccepted(dirHandle))
        return kInvalid;
    Call call(QUILLET_GROUP_FILE, function);
    call.PutU32(QUILLET_DIR_HANDLE_OFFSET, dirHandle);
    return call.Execute(operation) ? 0 : call.Failure();
}

} // namespace

int32_t OpenQuilletFile(const char *name, const char *mode)
{
    if (!name || !mode)
        return kInvalid;
    Call call(QUILLET_GROUP_FILE, QUILLET_FILE_OPEN);
    call.PutText(QUILLET_FILE_NAME_OFFSET, QUILLET_FILE_NAME_FIELD, name);
    call.PutText(QUILLET_FILE_MODE_OFFSET, QUILLET_FILE_MODE_FIELD, mode);
    if (!call.Execute("OpenQuilletFile"))
        return call.Failure();
    return call.Result() == 0 ? static_cast<int32_t>(call.ReplyU32(QUILLET_REPLY_FILE_HANDLE_OFFSET)) : kInvalid;
}

int32_t CloseQuilletFile(uint32_t fileHandle)
{
    if (!quillet::HandleAccepted(fileHandle))
        return kInvalid;
    Call call(QUILLET_GROUP_FILE, QUILLET_FILE_CLOSE);
    call.PutU32(QUILLET_FILE_HANDLE_OFFSET, fileHandle);
    if (!call.Execute("CloseQuilletFile"))
        return call.Failure();
    return call.Result();
}

int64_t ReadQuilletFile(uint32_t fileHandle, void *buffer, uint32_t length)
{
    if (!quillet::HandleAccepted(fileHandle) || !buffer || length == 0)
        return kInvalid;
    const uint32_t asked = std::min<uint32_t>(length, QUILLET_MAX_FILE_TRANSFER);
    Call call(QUILLET_GROUP_FILE, QUILLET_FILE_READ);
    call.PutU32(QUILLET_FILE_HANDLE_OFFSET, fileHandle);
    call.PutU32(QUILLET_FILE_COUNT_OFFSET, asked);
    if (!call.Execute("ReadQuilletFile"))
        return call.Failure();
    // The count is the controller's word: it never takes more than the
    // caller asked for, nor more than the reply's data field holds.
    const uint32_t copied = std::min(call.ReplyU32(QUILLET_REPLY_COUNT_OFFSET), asked);
    std::memcpy(buffer, call.ReplyBytes(QUILLET_REPLY_DATA_OFFSET), copied);
    return copied;
}

int64_t WriteQuilletFile(uint32_t fileHandle, const void *buffer, uint32_t length)
{
    if (!quillet::HandleAccepted(fileHandle) || !buffer || length == 0)
        return kInvalid;
    const uint32_t sent = std::min<uint32_t>(length, QUILLET_MAX_FILE_TRANSFER);
    Call call(QUILLET_GROUP_FILE, QUILLET_FILE_WRITE);
    call.PutU32(QUILLET_FILE_HANDLE_OFFSET, fileHandle);
    call.PutU32(QUILLET_FILE_COUNT_OFFSET, sent);
    call.PutBytes(QUILLET_FILE_DATA_OFFSET, buffer, sent);
    if (!call.Execute("WriteQuilletFile"))
        return call.Failure();
    return call.ReplyU32(QUILLET_REPLY_COUNT_OFFSET);
}

int64_t SeekQuilletFile(uint32_t fileHandle, int64_t offset, uint32_t origin)
{
    if (!quillet::HandleAccepted(fileHandle) || origin > kLastOrigin)
        return kInvalid;
    Call call(QUILLET_GROUP_FILE, QUILLET_FILE_SEEK);
    call.PutU32(QUILLET_FILE_HANDLE_OFFSET, fileHandle);
    call.PutU32(QUILLET_FILE_SEEK_OFFSET, static_cast<uint32_t>(offset));
    call.PutU32(QUILLET_FILE_ORIGIN_OFFSET, origin);
    if (!call.Execute("SeekQuilletFile"))
        return call.Failure();
    return call.Result();
}

int32_t DeleteQuilletFile(const char *name)
{
    if (!name)
        return kInvalid;
    Call call(QUILLET_GROUP_FILE, QUILLET_FILE_DELETE);
    const int32_t failed = SendName(call, "DeleteQuilletFile", QUILLET_FILE_NAME_OFFSET,
                                    QUILLET_FILE_NAME_FIELD, name);
    return failed ? failed : call.Result();
}

int64_t GetQuilletFileSize(const char *name)
{
    if (!name)
        return kInvalid;
    Call call(QUILLET_GROUP_FILE, QUILLET_FILE_SIZE);
    const int32_t failed = SendName(call, "GetQuilletFileSize", QUILLET_FILE_NAME_OFFSET,
                                    QUILLET_FILE_NAME_FIELD, name);
    if (failed)
        return failed;
    return call.Result() == 0 ? static_cast<int64_t>(call.ReplyU32(QUILLET_REPLY_FILE_SIZE_OFFSET)) : kInvalid;
}

int32_t OpenQuilletDir(const char *name)
{
    if (!name)
        return kInvalid;
    Call call(QUILLET_GROUP_FILE, QUILLET_DIR_OPEN);
    const int32_t failed =
        SendName(call, "OpenQuilletDir", QUILLET_DIR_NAME_OFFSET, QUILLET_DIR_NAME_FIELD, name);
    return failed ? failed : static_cast<int32_t>(call.ReplyU32(QUILLET_REPLY_DIR_HANDLE_OFFSET));
}

int32_t ReadQuilletDir(uint32_t dirHandle, QuilletDirEntry *entry)
{
    if (!quillet::HandleAccepted(dirHandle) || !entry)
        return kInvalid;
    Call call(QUILLET_GROUP_FILE, QUILLET_DIR_READ);
    call.PutU32(QUILLET_DIR_HANDLE_OFFSET, dirHandle);
    if (!call.Execute("ReadQuilletDir"))
        return call.Failure();
    std::memcpy(entry, call.ReplyBytes(QUILLET_REPLY_DIR_ENTRY_OFFSET), sizeof *entry);
    return call.ReplyU32(QUILLET_REPLY_MORE_ENTRIES_OFFSET) == 0 ? QUILLET_END_OF_DIRECTORY : call.Result();
}

int32_t CloseQuilletDir(uint32_t dirHandle)
{
    return DirectoryHandleOnly(QUILLET_DIR_CLOSE, "CloseQuilletDir", dirHandle);
}

int32_t RewindQuilletDir(uint32_t dirHandle)
{
    return DirectoryHandleOnly(QUILLET_DIR_REWIND, "RewindQuilletDir", dirHandle);
}

int32_t ChangeQuilletDir(const char *name)
{
    if (!name)
        return kInvalid;
    Call call(QUILLET_GROUP_FILE, QUILLET_DIR_CHANGE);
    return SendName(call, "ChangeQuilletDir", QUILLET_DIR_NAME_OFFSET, QUILLET_DIR_NAME_FIELD, name);
}
