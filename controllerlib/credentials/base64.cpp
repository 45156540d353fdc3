#include "credentials/base64.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DecodeChar(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t';
}

// First pass: checks the text and counts its characters ('=' included) and
// its fill characters. False for anything that is not well-formed base64.
bool Scan(const unsigned char *source, size_t length, size_t &count, size_t &fill)
{
    count = 0;
    fill = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = source[i];
        if (c == '\n' || (c == '\r' && i + 1 < length && source[i + 1] == '\n')) {
            if (c == '\r')
                ++i;
            continue;
        }
        if (IsBlank(c)) {
            // Blanks may only run up to a line break or the end.
            size_t j = i;
            while (j < length && IsBlank(source[j]))
                ++j;
            if (j < length && source[j] != '\n' && !(source[j] == '\r' && j + 1 < length && source[j + 1] == '\n'))
                return false;
            i = j - 1;
            continue;
        }
        if (c == '=') {
            if (++fill > 2)
                return false;
        } else if (c > 127 || DecodeChar(c) < 0 || fill != 0) {
            return false;
        }
        ++count;
    }
    // Whole groups of four only: a partial group carries bits that cannot
    // form a byte, or a fill without its group.
    return count % 4 == 0;
}

} // namespace

char *Base64Encode(const void *bytes, size_t length, const char *prefix)
{
    DebugTrace trace("Base64Encode");
    if (length == 0 || !bytes)
        return nullptr;
    const size_t prefixLength = prefix ? strlen(prefix) : 0;
    const size_t groups = length / 3 + (length % 3 != 0);
    if (groups > (SIZE_MAX - prefixLength - 1) / 4)
        throw std::bad_alloc();
    char *out = static_cast<char *>(AllocMem(prefixLength + groups * 4 + 1));
    if (prefixLength)
        memcpy(out, prefix, prefixLength);
    char *p = out + prefixLength;
    const unsigned char *in = static_cast<const unsigned char *>(bytes);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned long v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = kAlphabet[v & 63];
    }
    if (i < length) {
        const bool two = i + 1 < length;
        const unsigned long v = (in[i] << 16) | (two ? in[i + 1] << 8 : 0);
        *p++ = kAlphabet[(v >> 18) & 63];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = two ? kAlphabet[(v >> 6) & 63] : '=';
        *p++ = '=';
    }
    *p = '\0';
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
    size_t count = 0, fill = 0;
    if (!Scan(in, sourceLength, count, fill))
        return -1;
    if (count == 0) {
        *outLength = 0;
        return 0;
    }
    const size_t needed = count / 4 * 3 - fill;
    if (!destination || capacity < needed) {
        *outLength = needed;
        return -1;
    }
    unsigned char *out = static_cast<unsigned char *>(destination);
    size_t written = 0;
    unsigned long group = 0;
    int inGroup = 0, groupFill = 0;
    for (size_t i = 0; i < sourceLength; ++i) {
        const unsigned char c = in[i];
        if (c == '\r' || c == '\n' || IsBlank(c))
            continue;
        group <<= 6;
        if (c == '=')
            ++groupFill;
        else
            group |= static_cast<unsigned long>(DecodeChar(c));
        if (++inGroup < 4)
            continue;
        const int bytes = 3 - groupFill;
        for (int b = 0; b < bytes && written < needed; ++b)
            out[written++] = static_cast<unsigned char>(group >> (16 - 8 * b));
        group = 0;
        inGroup = 0;
        groupFill = 0;
    }
    *outLength = written;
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
