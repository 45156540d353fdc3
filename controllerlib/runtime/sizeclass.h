#pragma once
// The allocation size rule that the 8-bit and the wide strings share: m
// bytes are needed (characters and terminator); small requests take the
// classes of 16, 32, 48 and 64 bytes, larger ones m itself (exact) or the
// smallest power of two above m, capped at 2^32 - 1.
#include <cstddef>
#include <cstdint>

inline size_t StringStorageBytes(uint64_t m, bool exact)
{
    if (m < 16)
        return 16;
    if (m < 32)
        return 32;
    if (m < 48)
        return 48;
    if (m < 64)
        return 64;
    if (exact)
        return static_cast<size_t>(m);
    const int log2 = 63 - __builtin_clzll(m);
    return log2 > 30 ? 0xFFFFFFFFu : static_cast<size_t>(uint64_t(1) << (log2 + 1));
}
