#include "credentials/obscure.h"

#include "credentials/base64.h"

#include <cstring>

namespace {

const uint32_t kCheckSeed = 5381;
const uint32_t kCheckMultiplier = 33;
const size_t kTrailer = 8; // check value and key

void StoreLittleEndian(unsigned char *p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t LoadLittleEndian(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Byte p of the first `last + 1` bytes takes key byte (last - p) mod 4,
// walking down from the last one.
void ApplyKey(unsigned char *block, size_t last, const unsigned char *key)
{
    for (size_t i = 0; i <= last; ++i)
        block[last - i] ^= key[i % 4];
}

} // namespace

uint32_t ObscureCheckValue(const unsigned char *bytes, size_t length)
{
    uint32_t value = kCheckSeed;
    for (size_t i = 0; i < length; ++i)
        value = value * kCheckMultiplier + bytes[i];
    return value;
}

char *ObscureString(const char *text)
{
    DebugTrace trace("ObscureString");
    if (!text || !*text)
        return nullptr;
    const size_t length = strlen(text);
    const size_t size = length + kTrailer;
    unsigned char *block = static_cast<unsigned char *>(AllocMem(size));
    memcpy(block, text, length);
    StoreLittleEndian(block + length, ObscureCheckValue(block, length));
    unsigned char *key = block + length + 4;
    for (int i = 0; i < 4; ++i)
        key[i] = static_cast<unsigned char>(RandomNonZero() & 0xFF);
    ApplyKey(block, length + 3, key);
    char *encoded = Base64Encode(block, size, nullptr);
    WipeMemory(block, size);
    FreeMem(block);
    return encoded;
}

char *UnobscureString(const char *obscured)
{
    DebugTrace trace("UnobscureString");
    if (!obscured)
        return nullptr;
    size_t size = 0;
    unsigned char *block = static_cast<unsigned char *>(Base64Decode(obscured, strlen(obscured), &size));
    if (!block)
        return nullptr;
    if (size < kTrailer) {
        WipeMemory(block, size);
        FreeMem(block);
        return nullptr;
    }
    const size_t length = size - kTrailer;
    unsigned char key[4];
    memcpy(key, block + size - 4, 4);
    ApplyKey(block, size - 5, key);
    const uint32_t stored = LoadLittleEndian(block + length);
    // The trailer becomes the terminator.
    memset(block + length, 0, kTrailer);
    if (stored != ObscureCheckValue(block, length)) {
        WipeMemory(block, size);
        FreeMem(block);
        return nullptr;
    }
    return reinterpret_cast<char *>(block);
}

char *DuplicateString(const char *text)
{
    if (!text)
        text = "";
    const size_t length = strlen(text);
    char *copy = static_cast<char *>(AllocMem(length + 1));
    memcpy(copy, text, length + 1);
    return copy;
}

char *StrDup(const char *text)
{
    return DuplicateString(text);
}
