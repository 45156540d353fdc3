#include "runtime/memory.h"

#include "codec/obscurecodec.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<AllocObserver> g_observer{nullptr};

inline void Notify(AllocEvent kind, uintptr_t block, size_t size, uintptr_t oldBlock)
{
    if (AllocObserver observer = g_observer.load(std::memory_order_relaxed))
        observer(kind, block, size, oldBlock);
}

} // namespace

void *AllocMem(size_t size)
{
    void *block = std::malloc(size);
    if (!block)
        throw std::bad_alloc();
    Notify(AllocEvent_Alloc, reinterpret_cast<uintptr_t>(block), size, 0);
    return block;
}

void *CallocMem(size_t count, size_t size)
{
    void *block = std::calloc(count, size);
    if (!block)
        throw std::bad_alloc();
    Notify(AllocEvent_Alloc, reinterpret_cast<uintptr_t>(block), count * size, 0);
    return block;
}

void *ReallocMem(void *block, size_t size)
{
    // Kept as a plain number (volatile so the compiler does not treat it as
    // a use of the released block).
    const volatile uintptr_t old = reinterpret_cast<uintptr_t>(block);
    void *grown = std::realloc(block, size);
    if (!grown)
        throw std::bad_alloc();
    Notify(old ? AllocEvent_Realloc : AllocEvent_Alloc, reinterpret_cast<uintptr_t>(grown), size, old);
    return grown;
}

void FreeMem(void *block)
{
    if (!block)
        return;
    const volatile uintptr_t address = reinterpret_cast<uintptr_t>(block);
    std::free(block);
    Notify(AllocEvent_Free, address, 0, 0);
}

AllocObserver SetAllocObserver(AllocObserver observer)
{
    return g_observer.exchange(observer);
}

void CallOnce(OnceFlag *flag, void (*function)())
{
    pthread_once(flag, function);
}

void WipeAndFreeString(char *text)
{
    if (!text)
        return;
    // Volatile stores: a wipe right before free() is exactly what an
    // optimiser likes to drop.
    volatile char *p = text;
    while (*p != '\0')
        *p++ = static_cast<char>(0xFF);
    FreeMem(text);
}

void WipeMemory(void *bytes, size_t n)
{
    volatile unsigned char *p = static_cast<volatile unsigned char *>(bytes);
    for (size_t i = 0; i < n; ++i)
        p[i] = 0;
}

int RandomNonZero()
{
    return zrsrv::codec::RandomNonZeroValue();
}
