// A wait for another process's real work: its length on the clock seam, a
// real floor under it wherever a time scale makes the length shorter, and
// a replaced clock that ends it in no time.
#include "platform/clock.h"
#include "platform/workwait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

TEST(WorkWait, AReplacedClockEndsItAtTheLengthInSlices)
{
    qint64 now = 1000;
    std::vector<qint64> sleeps;
    CClock::setFunctions([&] { return now; },
                         [&](qint64 ms) {
                             sleeps.push_back(ms);
                             now += ms;
                         });
    const CWorkWait wait(20000, 10000);
    while (!wait.passed())
        CClock::sleepMs(wait.nextSleepMs(7000));
    EXPECT_EQ(sleeps, (std::vector<qint64>{7000, 7000, 6000})) << "the floor passed on the replaced clock too";
    EXPECT_EQ(wait.nextSleepMs(7000), 0);
    EXPECT_TRUE(wait.passed(20000));
    EXPECT_FALSE(wait.passed(20001));
    CClock::setFunctions({}, {});
}

// The wait lasts its floor in real time and its length on the scaled clock,
// and the floor's part is a few looks, not a spin.
TEST(WorkWait, TheRealFloorHoldsUnderAnyScale)
{
    using Steady = std::chrono::steady_clock;
    const Steady::time_point realStart = Steady::now();
    const qint64 scaledStart = CClock::nowMs();
    const CWorkWait wait(200, 300);
    int looks = 0;
    while (!wait.passed()) {
        CClock::sleepMs(wait.nextSleepMs(50));
        ++looks;
    }
    // To the millisecond the clock counts in.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - realStart).count(), 199)
        << "the floor is the length where that is less";
    EXPECT_GE(CClock::nowMs() - scaledStart, 200);
    // Four slices of the length, then looks a quarter of a real second apart.
    EXPECT_LE(looks, 4 + 2 + 1) << looks;
    EXPECT_TRUE(wait.passed(100)) << "a shorter length from the same start";

    if (CClock::scale() >= 1.0)
        GTEST_SKIP() << "needs a small time scale (PEVRA_TIME_SCALE) to show the floor under a long length";
    // A minute scaled below the floor: the floor's real time, then no more.
    const Steady::time_point floorStart = Steady::now();
    const CWorkWait floored(60000, 300);
    looks = 0;
    while (!floored.passed()) {
        CClock::sleepMs(floored.nextSleepMs(60000));
        ++looks;
    }
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - floorStart).count(), 299);
    EXPECT_LE(looks, 1 + 2 + 1) << looks;
}

} // namespace
