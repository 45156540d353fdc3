// The wait the service loop steps with: it lasts its time unless its wake
// descriptor becomes readable, which ends it at once, before or during it.
#include "platform/clock.h"
#include "platform/processsignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <functional>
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

// The seam's plain sleep and a stop the process notes: no wait holds a
// stop up, whichever thread sleeps, and a loop that sleeps on after it
// still does not spin.
class StoppedSleeps : public ::testing::Test
{
protected:
    void TearDown() override { CProcessSignals::clearStopSignal(); }
    static double realMsOf(const std::function<void()> &work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

// Far past what a test may take at any scale the tests run at.
const qint64 kThousandHoursMs = 1000 * kHourMs;
// Only a sleep that missed the stop comes near this.
const double kHangMs = 120000;

TEST_F(StoppedSleeps, AStopEndsASleepUnderWayInAnotherThread)
{
    std::atomic<bool> sleeping{false};
    double took = 0;
    std::thread sleeper([&] {
        took = realMsOf([&] {
            sleeping = true;
            CClock::sleepMs(kThousandHoursMs);
        });
    });
    while (!sleeping)
        std::this_thread::yield();
    CProcessSignals::noteStopSignal();
    sleeper.join();
    EXPECT_LT(took, kHangMs);
}

TEST_F(StoppedSleeps, SleepsBegunAfterAStopLastAMomentButStillSleep)
{
    CProcessSignals::noteStopSignal();
    const double took = realMsOf([] {
        for (int i = 0; i < 8; ++i)
            CClock::sleepMs(kThousandHoursMs);
    });
    EXPECT_LT(took, kHangMs);
    EXPECT_GE(took, 1800) << "eight sleeps of a quarter second each: a loop sleeping on after a stop does not spin";
    const double shorter = realMsOf([] { CClock::sleepMs(1); });
    EXPECT_LT(shorter, kHangMs) << "a sleep shorter than the moment is not lengthened";
}

TEST_F(StoppedSleeps, ClearingTheStopGivesSleepsTheirLengthAgain)
{
    CProcessSignals::noteStopSignal();
    CProcessSignals::clearStopSignal();
    // 200 real milliseconds at the scale this run has.
    const qint64 asked = static_cast<qint64>(200 / CClock::scale()) + 1;
    EXPECT_GE(realMsOf([asked] { CClock::sleepMs(asked); }), 195);
}

TEST_F(StoppedSleeps, AReplacedSleepIsCalledAsAskedAfterAStop)
{
    std::vector<qint64> asked;
    CClock::setFunctions(nullptr, [&](qint64 ms) { asked.push_back(ms); });
    CProcessSignals::noteStopSignal();
    CClock::sleepMs(150000);
    CClock::setFunctions(nullptr, nullptr);
    EXPECT_EQ(asked, (std::vector<qint64>{150000}));
}

} // namespace
