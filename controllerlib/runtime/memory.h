#pragma once
// Allocation wrappers, one-time initialisation, wipes and the small random
// helper of the controller library. Every unit of the library allocates
// through these wrappers so that an allocation failure always surfaces as
// std::bad_alloc (the library's one exception) and tests can watch storage.
#include <pthread.h>
#include <cstddef>
#include <cstdint>

// Never return null: failure raises std::bad_alloc.
void *AllocMem(size_t size);
void *CallocMem(size_t count, size_t size);
// A null block is a new allocation; callers never ask for size 0.
void *ReallocMem(void *block, size_t size);
// Nothing for null.
void FreeMem(void *block);

// Observer of the wrappers' traffic, for tests that check the storage rules of
// the string and buffer types. It is called after each successful call:
// kind Alloc (block, size), Realloc (block, size, old block), Free (block).
enum AllocEvent { AllocEvent_Alloc, AllocEvent_Realloc, AllocEvent_Free };
// Addresses are passed as numbers: the old block is no longer valid memory.
typedef void (*AllocObserver)(AllocEvent kind, uintptr_t block, size_t size, uintptr_t oldBlock);
// Installs an observer (null removes it) and returns the previous one.
AllocObserver SetAllocObserver(AllocObserver observer);

// Runs the function exactly once per flag, process-wide.
typedef pthread_once_t OnceFlag;
#define ZRV_ONCE_INIT PTHREAD_ONCE_INIT
void CallOnce(OnceFlag *flag, void (*function)());

// Overwrites every character before the terminator with 0xFF, then frees the
// text; nothing for null. The writes are never optimised away.
void WipeAndFreeString(char *text);
// Writes n zero bytes one by one; the writes are never optimised away.
void WipeMemory(void *bytes, size_t n);

// rand(), drawn again until its low byte is not 0; callers use the low byte.
int RandomNonZero();
