#pragma once
// The base allocator of the RapidJSON documents that the library parses,
// built on the library's allocation wrappers (so a failure is std::bad_alloc).
#include <cstddef>

class JSAllocator {
public:
    static const bool kNeedFree = true;
    // Null for size 0.
    void *Malloc(size_t size);
    // New size 0 frees the block and returns null.
    void *Realloc(void *block, size_t oldSize, size_t newSize);
    static void Free(void *block);

    bool operator==(const JSAllocator &) const { return true; }
    bool operator!=(const JSAllocator &) const { return false; }
};
