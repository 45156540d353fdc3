#pragma once
// The one obscuring scheme of the project, shared by the controller
// library's credential texts and the agent's in-memory credentials. It keeps
// a text from standing in memory or in a file as plain text; it is not
// encryption. Header-only and free of any dependency.
//
// Block of a text of n bytes (n + 8 bytes): the text, a 32-bit check value
// (little-endian) and 4 non-zero key bytes; bytes 0 to n + 3 are XOR-ed with
// the key walking down from byte n + 3 (byte p takes key byte
// (n + 3 - p) mod 4).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace zrsrv {
namespace codec {

const size_t kObscureTrailer = 8; // check value and key
const uint32_t kObscureCheckStart = 5381;
const uint32_t kObscureCheckMultiplier = 33;

inline uint32_t ObscureCheckValue(const unsigned char *bytes, size_t length)
{
    uint32_t value = kObscureCheckStart;
    for (size_t i = 0; i < length; ++i)
        value = value * kObscureCheckMultiplier + bytes[i];
    return value;
}

// A value of the C library's generator whose low byte is not zero.
inline int RandomNonZeroValue()
{
    int value;
    do {
        value = std::rand();
    } while ((value & 0xFF) == 0);
    return value;
}

inline void ObscureApplyKey(unsigned char *block, size_t last, const unsigned char *key)
{
    for (size_t i = 0; i <= last; ++i)
        block[last - i] ^= key[i % 4];
}

// Fills block (n + kObscureTrailer bytes) with the obscured form of text.
inline void ObscureBlock(unsigned char *block, const unsigned char *text, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        block[i] = text[i];
    const uint32_t check = ObscureCheckValue(text, n);
    for (int i = 0; i < 4; ++i)
        block[n + i] = static_cast<unsigned char>(check >> (8 * i));
    unsigned char *key = block + n + 4;
    for (int i = 0; i < 4; ++i)
        key[i] = static_cast<unsigned char>(RandomNonZeroValue() & 0xFF);
    ObscureApplyKey(block, n + 3, key);
}

// Undoes ObscureBlock in place on a block of at least kObscureTrailer
// bytes. The trailer is zeroed, so the text ends with a terminator. True
// when the check value matches.
inline bool UnobscureBlock(unsigned char *block, size_t size)
{
    if (size < kObscureTrailer)
        return false;
    const size_t n = size - kObscureTrailer;
    unsigned char key[4];
    for (int i = 0; i < 4; ++i)
        key[i] = block[size - 4 + i];
    ObscureApplyKey(block, size - 5, key);
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= static_cast<uint32_t>(block[n + i]) << (8 * i);
    for (size_t i = n; i < size; ++i)
        block[i] = 0;
    return stored == ObscureCheckValue(block, n);
}

} // namespace codec
} // namespace zrsrv
