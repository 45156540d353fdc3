#include "runtime/memory.h"
#include "sanitizeroption.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {

TEST(AllocationWrappers, FailureIsBadAllocNeverNull)
{
    // The allocator's own failure is what the wrappers turn into bad_alloc;
    // AddressSanitizer would otherwise stop the process at the request.
    PEVRA_NEEDS_SANITIZER_OPTION("allocator_may_return_null=1");
    EXPECT_THROW(AllocMem(SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(CallocMem(SIZE_MAX / 2, 4), std::bad_alloc); // count × size overflows
    void *block = AllocMem(8);
    std::memcpy(block, "keepme!", 8);
    EXPECT_THROW(ReallocMem(block, SIZE_MAX), std::bad_alloc);
    EXPECT_STREQ(static_cast<char *>(block), "keepme!"); // still ours, still intact
    block = ReallocMem(block, 64);
    EXPECT_STREQ(static_cast<char *>(block), "keepme!");
    FreeMem(block);
    FreeMem(nullptr);

    unsigned char *zeroed = static_cast<unsigned char *>(CallocMem(16, 4));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(zeroed[i], 0);
    FreeMem(zeroed);
}

TEST(Wipes, OverwriteWhatTheyAreGiven)
{
    unsigned char key[32];
    std::memset(key, 0xAB, sizeof(key));
    WipeMemory(key, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(key[i], 0);
    EXPECT_EQ(key[16], 0xAB);

    WipeAndFreeString(nullptr);
    char *secret = static_cast<char *>(AllocMem(8));
    std::memcpy(secret, "hunter2", 8);
    WipeAndFreeString(secret); // must not crash or leak; content is gone with the block
}

std::atomic<int> g_onceRuns{0};
void CountOnce()
{
    ++g_onceRuns;
}

TEST(CallOnce, RunsOnceAcrossThreads)
{
    static OnceFlag flag = ZRV_ONCE_INIT;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] { CallOnce(&flag, CountOnce); });
    for (auto &t : threads)
        t.join();
    CallOnce(&flag, CountOnce);
    EXPECT_EQ(g_onceRuns.load(), 1);
}

TEST(RandomNonZero, LowByteIsNeverZero)
{
    std::srand(1);
    for (int i = 0; i < 5000; ++i)
        ASSERT_NE(RandomNonZero() & 0xFF, 0);
}

} // namespace
