#pragma once
// The one base64 of the project (RFC 4648 alphabet, '=' fill, no line
// breaks when encoding; strict when decoding). Header-only and free of any
// dependency, so that the controller library and the agent's platform
// utilities share the same code rather than two copies of the rules.
#include <cstddef>
#include <cstdint>

namespace zrsrv {
namespace codec {

// Characters of the encoding of `length` bytes, without a terminator; 0 when
// the result would not fit a size_t.
inline size_t Base64EncodedLength(size_t length)
{
    const size_t groups = length / 3 + (length % 3 != 0);
    if (groups > (SIZE_MAX - 1) / 4)
        return 0;
    return groups * 4;
}

// Writes Base64EncodedLength(length) characters to out (no terminator).
inline void Base64EncodeTo(char *out, const unsigned char *in, size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned long v = (static_cast<unsigned long>(in[i]) << 16) | (in[i + 1] << 8) | in[i + 2];
        *out++ = alphabet[(v >> 18) & 63];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = alphabet[(v >> 6) & 63];
        *out++ = alphabet[v & 63];
    }
    if (i < length) {
        const bool two = i + 1 < length;
        const unsigned long v = (static_cast<unsigned long>(in[i]) << 16) | (two ? in[i + 1] << 8 : 0);
        *out++ = alphabet[(v >> 18) & 63];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = two ? alphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
}

inline int Base64CharValue(unsigned char c)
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

inline bool Base64IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t';
}

inline bool Base64IsLineBreakAt(const unsigned char *text, size_t length, size_t i)
{
    return text[i] == '\n' || (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n');
}

// Checks the text and gives the number of bytes it decodes to. Line breaks
// (LF or CR LF) and blanks that run up to a break or to the end are
// skipped; anything else outside the alphabet, a blank inside a line, more
// than two '=', a character after '=' or a partial group of four (its bits
// cannot form whole bytes) makes the text invalid: false.
inline bool Base64DecodedLength(const unsigned char *text, size_t length, size_t &decoded)
{
    size_t count = 0;
    size_t fill = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        if (Base64IsLineBreakAt(text, length, i)) {
            if (c == '\r')
                ++i;
            continue;
        }
        if (Base64IsBlank(c)) {
            size_t j = i;
            while (j < length && Base64IsBlank(text[j]))
                ++j;
            if (j < length && !Base64IsLineBreakAt(text, length, j))
                return false;
            i = j - 1;
            continue;
        }
        if (c == '=') {
            if (++fill > 2)
                return false;
        } else if (Base64CharValue(c) < 0 || fill != 0) {
            return false;
        }
        ++count;
    }
    if (count % 4 != 0)
        return false;
    decoded = count == 0 ? 0 : count / 4 * 3 - fill;
    return true;
}

// Decodes a text that Base64DecodedLength accepted into out, which has room
// for its decoded length; returns the number of bytes written.
inline size_t Base64DecodeTo(unsigned char *out, size_t capacity, const unsigned char *text, size_t length)
{
    size_t written = 0;
    unsigned long group = 0;
    int inGroup = 0;
    int groupFill = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        if (c == '\r' || c == '\n' || Base64IsBlank(c))
            continue;
        group <<= 6;
        if (c == '=')
            ++groupFill;
        else
            group |= static_cast<unsigned long>(Base64CharValue(c));
        if (++inGroup < 4)
            continue;
        const int bytes = 3 - groupFill;
        for (int b = 0; b < bytes && written < capacity; ++b)
            out[written++] = static_cast<unsigned char>(group >> (16 - 8 * b));
        group = 0;
        inGroup = 0;
        groupFill = 0;
    }
    return written;
}

} // namespace codec
} // namespace zrsrv
