#include "runtime/jsallocator.h"

#include "runtime/debuglog.h"
#include "runtime/memory.h"

void *JSAllocator::Malloc(size_t size)
{
    return size ? AllocMem(size) : nullptr;
}

void *JSAllocator::Realloc(void *block, size_t, size_t newSize)
{
    if (newSize == 0) {
        if (IsDebugLevelEnabled(ZRV_DEBUG_TRACE))
            DebugPrint("JSAllocator::Realloc() nullptr end\n");
        FreeMem(block);
        return nullptr;
    }
    return ReallocMem(block, newSize);
}

void JSAllocator::Free(void *block)
{
    FreeMem(block);
}
