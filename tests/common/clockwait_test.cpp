// The wait the service loop steps with: it lasts its time unless its wake
// descriptor becomes readable, which ends it at once, before or during it.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class WakePipe : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    void TearDown() override
    {
        close(fds[0]);
        close(fds[1]);
    }
    void wake() const { ASSERT_EQ(write(fds[1], "x", 1), 1); }
    int fds[2] = {-1, -1};
};

// An hour's wait: only a wait that missed its wake-up comes near it.
const qint64 kHourMs = 3600 * 1000;

TEST_F(WakePipe, WakeDuringTheWaitEndsIt)
{
    std::thread waker([this] { wake(); });
    EXPECT_TRUE(CClock::waitMs(kHourMs, fds[0]));
    waker.join();
}

TEST_F(WakePipe, WakeBeforeTheWaitEndsItAtOnce)
{
    wake();
    EXPECT_TRUE(CClock::waitMs(kHourMs, fds[0]));
    EXPECT_TRUE(CClock::waitMs(kHourMs, fds[0])) << "the wake-up stays until it is read";
}

TEST_F(WakePipe, WaitWithoutWakeRunsItsTime)
{
    EXPECT_FALSE(CClock::waitMs(1, fds[0]));
    EXPECT_FALSE(CClock::waitMs(0, fds[0]));
}

TEST_F(WakePipe, ReplacedSleepRunsInSlicesAWakeUpEnds)
{
    std::vector<qint64> slices;
    CClock::setFunctions(nullptr, [&](qint64 ms) {
        slices.push_back(ms);
        if (slices.size() == 3)
            wake();
    });
    const bool woken = CClock::waitMs(5000, fds[0]);
    const bool whole = CClock::waitMs(600, -1);
    CClock::setFunctions(nullptr, nullptr);
    EXPECT_TRUE(woken);
    EXPECT_FALSE(whole);
    EXPECT_EQ(slices, (std::vector<qint64>{250, 250, 250, 600}));
}

} // namespace
