#pragma once
// Little-endian fields of the controller's packets, read and written at byte
// offsets so no layout depends on the compiler's packing.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace YOLF {
namespace Wire {

inline void PutU16(uint8_t *packet, size_t offset, uint16_t value)
{
    packet[offset] = static_cast<uint8_t>(value);
    packet[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32(uint8_t *packet, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        packet[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t GetU16(const uint8_t *packet, size_t offset)
{
    return static_cast<uint16_t>(packet[offset] | (packet[offset + 1] << 8));
}

inline uint32_t GetU32(const uint8_t *packet, size_t offset)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(packet[offset + i]) << (8 * i);
    return value;
}

// A text in a fixed NUL-padded field: cut to leave room for the NUL; null is
// the empty text.
inline void PutText(uint8_t *packet, size_t offset, size_t fieldSize, const char *text)
{
    std::memset(packet + offset, 0, fieldSize);
    if (!text || fieldSize == 0)
        return;
    const size_t length = strnlen(text, fieldSize - 1);
    std::memcpy(packet + offset, text, length);
}

// The text of a field that may lack its NUL: it ends at the field's end.
inline size_t TextLength(const uint8_t *packet, size_t offset, size_t fieldSize)
{
    const void *nul = std::memchr(packet + offset, 0, fieldSize);
    return nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - (packet + offset)) : fieldSize;
}

} // namespace Wire
} // namespace YOLF
