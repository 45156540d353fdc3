#pragma once
// Watches the controller library's allocation wrappers for the duration of a
// scope, so storage tests can see exactly what was allocated and freed, and
// the most the blocks handed out inside it held at once. Calls from other
// threads are counted too (one at a time).
#include "runtime/memory.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class AllocCounter {
public:
    AllocCounter() : m_previous(SetAllocObserver(&AllocCounter::Observe)) { Current() = this; }
    ~AllocCounter()
    {
        SetAllocObserver(m_previous);
        Current() = nullptr;
    }

    int allocations = 0; // new blocks, reallocations included
    int frees = 0;
    std::vector<size_t> sizes; // requested size of every allocation and reallocation
    std::vector<uintptr_t> freed;
    // Blocks handed out inside the scope and not freed yet, with their size.
    std::map<uintptr_t, size_t> live;
    // The sizes of the live blocks added up, now and at most.
    size_t liveBytes = 0;
    size_t peakLiveBytes = 0;

    size_t LastSize() const { return sizes.empty() ? 0 : sizes.back(); }
    bool WasFreed(const void *block) const
    {
        for (uintptr_t address : freed) {
            if (address == reinterpret_cast<uintptr_t>(block))
                return true;
        }
        return false;
    }

private:
    static AllocCounter *&Current()
    {
        static AllocCounter *current = nullptr;
        return current;
    }
    static void Observe(AllocEvent kind, uintptr_t block, size_t size, uintptr_t oldBlock)
    {
        static std::mutex one;
        std::lock_guard<std::mutex> lock(one);
        AllocCounter *self = Current();
        if (!self)
            return;
        if (kind == AllocEvent_Free) {
            ++self->frees;
            self->freed.push_back(block);
            self->Forget(block);
            return;
        }
        ++self->allocations;
        self->sizes.push_back(size);
        if (kind == AllocEvent_Realloc)
            self->Forget(oldBlock);
        self->live[block] = size;
        self->liveBytes += size;
        if (self->liveBytes > self->peakLiveBytes)
            self->peakLiveBytes = self->liveBytes;
    }
    // A block from before the scope was never counted in.
    void Forget(uintptr_t block)
    {
        const auto at = live.find(block);
        if (at == live.end())
            return;
        liveBytes -= at->second;
        live.erase(at);
    }

    AllocObserver m_previous;
};
