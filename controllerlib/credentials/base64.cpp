#include "credentials/base64.h"

#include "codec/base64codec.h"

#include <cstdint>
#include <cstring>
#include <new>

char *Base64Encode(const void *bytes, size_t length, const char *prefix)
{
    DebugTrace trace("Base64Encode");
    if (length == 0 || !bytes)
        return nullptr;
    const size_t prefixLength = prefix ? strlen(prefix) : 0;
    const size_t encoded = zrsrv::codec::Base64EncodedLength(length);
    if (encoded == 0 || encoded > SIZE_MAX - prefixLength - 1)
        throw std::bad_alloc();
    char *out = static_cast<char *>(AllocMem(prefixLength + encoded + 1));
    if (prefixLength)
        memcpy(out, prefix, prefixLength);
    zrsrv::codec::Base64EncodeTo(out + prefixLength, static_cast<const unsigned char *>(bytes), length);
    out[prefixLength + encoded] = '\0';
    return out;
}

int Base64DecodeBuffer(void *destination, size_t capacity, size_t *outLength, const char *source,
                       size_t sourceLength)
{
    DebugTrace trace("Base64DecodeBuffer");
    if (!outLength)
        return -1;
    const unsigned char *in = reinterpret_cast<const unsigned char *>(source ? source : "");
    if (!source)
        sourceLength = 0;
    size_t needed = 0;
    if (!zrsrv::codec::Base64DecodedLength(in, sourceLength, needed))
        return -1;
    if (needed == 0) {
        *outLength = 0;
        return 0;
    }
    if (!destination || capacity < needed) {
        *outLength = needed;
        return -1;
    }
    *outLength = zrsrv::codec::Base64DecodeTo(static_cast<unsigned char *>(destination), needed, in, sourceLength);
    return 0;
}

void *Base64Decode(const char *source, size_t sourceLength, size_t *outLength)
{
    DebugTrace trace("Base64Decode");
    size_t needed = 0;
    if (Base64DecodeBuffer(nullptr, 0, &needed, source, sourceLength) != -1 || needed == 0)
        return nullptr;
    void *buffer = AllocMem(needed);
    size_t written = 0;
    if (Base64DecodeBuffer(buffer, needed, &written, source, sourceLength) != 0) {
        FreeMem(buffer);
        return nullptr;
    }
    if (outLength)
        *outLength = written;
    return buffer;
}
