// The feeder group of the health-log client: classes, feeders, their codes,
// descriptors and filters, and the data records.
#include "healthlog/quillet.h"

#include "healthlog/quilletcall.h"

#include <cstring>

using quillet::Call;

namespace {

enum : uint32_t {
    CLASS_NAME_OFFSET = 20,
    FEEDER_NAME_OFFSET = 16,
    FEEDER_CLASS_OFFSET = 48,
    FEEDER_FLAGS_OFFSET = 52,
    FEEDER_RECORD_SIZE_OFFSET = 56,
    FEEDER_COUNT_OFFSET = 60,
    HANDLE_OFFSET = 16,
    CODE_KIND_OFFSET = 20,
    CODE_CLASS_OFFSET = 24,
    CODE_OFFSET = 28,
    DESCRIBE_SUBTYPE_OFFSET = 20,
    DESCRIBE_SIZE_OFFSET = 24,
    DESCRIBE_LIST_OFFSET = 28,
    FILTER_TYPE_OFFSET = 20,
    FILTER_COUNT_OFFSET = 24,
    FILTER_VALUES_OFFSET = 28,
    LOG_FUNCTION_OFFSET = 12,
    LOG_SIZE_OFFSET = 20,
    LOG_INSTANCE_OFFSET = 24,
    LOG_FIELD_OFFSET = 28,
    LOG_DATA_OFFSET = 32,
    CODE_KIND = 2,
    MAX_CODE = 256,
};

const int32_t kMaxClass = 255;

const int32_t kInvalid = -1;

int32_t Register(const char *operation, const char *name, int32_t classId, uint32_t flags, uint32_t recordSize,
                 uint32_t count, uint32_t *feederHandle)
{
    Call call(QUILLET_GROUP_FEEDER, QUILLET_FN_REGISTER_FEEDER);
    call.PutText(FEEDER_NAME_OFFSET, QUILLET_NAME_FIELD, name);
    call.PutU32(FEEDER_CLASS_OFFSET, static_cast<uint32_t>(classId));
    call.PutU32(FEEDER_FLAGS_OFFSET, flags);
    call.PutU32(FEEDER_RECORD_SIZE_OFFSET, recordSize);
    call.PutU32(FEEDER_COUNT_OFFSET, count);
    if (!call.Execute(operation))
        return call.Failure();
    *feederHandle = call.ReplyU32(QUILLET_FEEDER_HANDLE_OFFSET);
    return call.Result();
}

bool RegistrationAccepted(const char *name, int32_t classId, uint32_t flags, uint32_t recordSize,
                          const uint32_t *feederHandle)
{
    return name && classId >= 1 && classId <= kMaxClass && recordSize >= 1 && feederHandle &&
           !(flags & QUILLET_ARRAY_FEEDER_FLAG);
}

int32_t DescribeCore(uint32_t subtype, uint32_t feederHandle, uint32_t listSize, const void *descriptors)
{
    if (!quillet::HandleAccepted(feederHandle) || !descriptors || listSize < QUILLET_DESCRIPTOR_SIZE ||
        listSize % QUILLET_DESCRIPTOR_SIZE != 0 || listSize > QUILLET_MAX_DESCRIPTORS * QUILLET_DESCRIPTOR_SIZE)
        return kInvalid;
    Call call(QUILLET_GROUP_FEEDER, QUILLET_FN_DESCRIBE);
    call.PutU32(HANDLE_OFFSET, feederHandle);
    call.PutU32(DESCRIBE_SUBTYPE_OFFSET, subtype);
    call.PutU32(DESCRIBE_SIZE_OFFSET, listSize);
    call.PutBytes(DESCRIBE_LIST_OFFSET, descriptors, listSize);
    if (!call.Execute("DescribeCore"))
        return call.Failure();
    return call.Result();
}

int32_t LogCore(uint32_t function, uint32_t feederHandle, int32_t instance, int32_t field, const void *data,
                uint32_t size)
{
    if (!quillet::HandleAccepted(feederHandle) || instance < 0 || field < 0 || size > QUILLET_MAX_LOG_DATA ||
        (size > 0 && !data))
        return kInvalid;
    Call call(QUILLET_GROUP_FEEDER, function);
    call.PutU32(LOG_FUNCTION_OFFSET, function);
    call.PutU32(HANDLE_OFFSET, feederHandle);
    call.PutU32(LOG_SIZE_OFFSET, size);
    call.PutU32(LOG_INSTANCE_OFFSET, static_cast<uint32_t>(instance));
    call.PutU32(LOG_FIELD_OFFSET, static_cast<uint32_t>(field));
    call.PutBytes(LOG_DATA_OFFSET, data, size);
    if (!call.Execute("LogCore"))
        return call.Failure();
    return call.Result();
}

} // namespace

int32_t AllocateQuilletClass(const char *className)
{
    if (!className)
        return kInvalid;
    Call call(QUILLET_GROUP_FEEDER, QUILLET_FN_ALLOCATE_CLASS);
    call.PutText(CLASS_NAME_OFFSET, QUILLET_NAME_FIELD, className);
    if (!call.Execute("AllocateQuilletClass"))
        return call.Failure();
    return call.Result();
}

int32_t RegisterQuilletFeeder(const char *name, int32_t classId, uint32_t flags, uint32_t recordSize,
                              uint32_t *feederHandle)
{
    if (!RegistrationAccepted(name, classId, flags, recordSize, feederHandle))
        return kInvalid;
    return Register("RegisterQuilletFeeder", name, classId, flags, recordSize, 0, feederHandle);
}

int32_t RegisterQuilletArrayFeeder(const char *name, int32_t classId, uint32_t flags, uint32_t recordSize,
                                   uint32_t count, uint32_t *feederHandle)
{
    if (!RegistrationAccepted(name, classId, flags, recordSize, feederHandle) || count < 1)
        return kInvalid;
    return Register("RegisterQuilletArrayFeeder", name, classId, flags | QUILLET_ARRAY_FEEDER_FLAG, recordSize,
                    count, feederHandle);
}

int32_t UnregisterQuilletFeeder(uint32_t feederHandle)
{
    if (!quillet::HandleAccepted(feederHandle))
        return kInvalid;
    Call call(QUILLET_GROUP_FEEDER, QUILLET_FN_UNREGISTER_FEEDER);
    call.PutU32(HANDLE_OFFSET, feederHandle);
    if (!call.Execute("UnregisterQuilletFeeder"))
        return call.Failure();
    return call.Result();
}

int32_t SetQuilletFeederCode(uint32_t feederHandle, uint32_t code, uint32_t classId)
{
    if (!quillet::HandleAccepted(feederHandle) || code >= MAX_CODE)
        return kInvalid;
    Call call(QUILLET_GROUP_FEEDER, QUILLET_FN_SET_FEEDER_CODE);
    call.PutU32(HANDLE_OFFSET, feederHandle);
    call.PutU32(CODE_KIND_OFFSET, CODE_KIND);
    call.PutU32(CODE_CLASS_OFFSET, classId);
    call.PutU32(CODE_OFFSET, code);
    if (!call.Execute("SetQuilletFeederCode"))
        return call.Failure();
    return call.Result();
}

int32_t DescribeQuilletClass(uint32_t feederHandle, uint32_t listSize, const void *descriptors)
{
    return DescribeCore(QUILLET_DESCRIBE_CLASS, feederHandle, listSize, descriptors);
}

int32_t DescribeQuilletCode(uint32_t feederHandle, uint32_t listSize, const void *descriptors)
{
    return DescribeCore(QUILLET_DESCRIBE_CODE, feederHandle, listSize, descriptors);
}

int32_t DescribeQuilletField(uint32_t feederHandle, uint32_t listSize, const void *descriptors)
{
    return DescribeCore(QUILLET_DESCRIBE_FIELD, feederHandle, listSize, descriptors);
}

int32_t SetQuilletFilter(uint32_t feederHandle, uint32_t filterType, int32_t count, const uint32_t *values)
{
    if (!quillet::HandleAccepted(feederHandle) || count < 0 || (count > 0 && !values) ||
        count > static_cast<int32_t>(QUILLET_MAX_FILTER_VALUES))
        return kInvalid;
    Call call(QUILLET_GROUP_FEEDER, QUILLET_FN_SET_FILTER);
    call.PutU32(HANDLE_OFFSET, feederHandle);
    call.PutU32(FILTER_TYPE_OFFSET, filterType);
    call.PutU32(FILTER_COUNT_OFFSET, static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i)
        call.PutU32(FILTER_VALUES_OFFSET + 4 * static_cast<uint32_t>(i), values[i]);
    if (!call.Execute("SetQuilletFilter"))
        return call.Failure();
    return call.Result();
}

int32_t LogQuilletText(uint32_t feederHandle, const char *text)
{
    if (!text)
        return kInvalid;
    // The length is taken only as far as a record can reach, so an
    // unterminated text is never read past what could be sent.
    const size_t length = strnlen(text, QUILLET_MAX_LOG_DATA);
    if (length >= QUILLET_MAX_LOG_DATA)
        return kInvalid;
    return LogCore(QUILLET_FN_LOG, feederHandle, 0, 0, text, static_cast<uint32_t>(length + 1));
}

int32_t LogQuilletData(uint32_t feederHandle, const void *data, uint32_t size)
{
    return LogCore(QUILLET_FN_LOG, feederHandle, 0, 0, data, size);
}

int32_t LogQuilletDataArray(uint32_t feederHandle, const void *data, uint32_t size)
{
    return LogCore(QUILLET_FN_LOG_ARRAY, feederHandle, 0, 0, data, size);
}

int32_t LogQuilletDataStatic(uint32_t feederHandle, const void *data, uint32_t size)
{
    return LogCore(QUILLET_FN_LOG_STATIC, feederHandle, 0, 0, data, size);
}

int32_t LogQuilletDataInstance(uint32_t feederHandle, int32_t instance, const void *data, uint32_t size)
{
    return LogCore(QUILLET_FN_LOG_INSTANCE, feederHandle, instance, 0, data, size);
}

int32_t LogQuilletDataInstanceField(uint32_t feederHandle, int32_t instance, int32_t field, const void *data,
                                    uint32_t size)
{
    return LogCore(QUILLET_FN_LOG_INSTANCE_FIELD, feederHandle, instance, field, data, size);
}
