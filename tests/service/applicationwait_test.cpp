// The executors' pause: how a wait is cut into slices on the clock seam,
// that it ends on a seam whose clock stands still, and that a wait past a
// day or past 32 bits of milliseconds is asked of the seam whole.
#include "platform/clock.h"
#include "shared/applicationwait.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

struct WaitCase
{
    const char *name;
    qint64 ms;
    std::vector<qint64> slices;
};

// Sleeps recorded; the clock moves on by them, or stands still.
class RecordedSeam
{
public:
    explicit RecordedSeam(bool clockMoves)
    {
        CClock::setFunctions([this] { return m_now; },
                             [this, clockMoves](qint64 ms) {
                                 sleeps.push_back(ms);
                                 if (clockMoves)
                                     m_now += ms;
                             });
    }
    ~RecordedSeam() { CClock::setFunctions({}, {}); }
    std::vector<qint64> sleeps;

private:
    qint64 m_now = 5;
};

TEST(ApplicationWait, SlicesTheWaitOnTheClockSeam)
{
    const WaitCase cases[] = {
        {"nothing", 0, {}},
        {"negative", -7, {}},
        {"short", 2000, {2000}},
        {"in slices", 25000, {10000, 10000, 5000}},
    };
    for (bool clockMoves : {true, false}) {
        for (const WaitCase &c : cases) {
            RecordedSeam seam(clockMoves);
            CApplicationWait::msleep(c.ms);
            EXPECT_EQ(seam.sleeps, c.slices) << c.name << (clockMoves ? "" : ", clock standing still");
        }
    }
}

TEST(ApplicationWait, AWaitBeyondADayAndBeyond32BitsIsWaitedWhole)
{
    RecordedSeam seam(true);
    const qint64 ms = 3000000LL * 1000; // 3,000,000 s: above 2^31 ms and above a day
    CApplicationWait::msleep(ms);
    EXPECT_EQ(std::accumulate(seam.sleeps.begin(), seam.sleeps.end(), qint64(0)), ms);
    for (qint64 slice : seam.sleeps)
        ASSERT_LT(slice, 86400000);
}

TEST(ApplicationWait, TheClockPassingSoonerEndsTheWait)
{
    // A clock that jumps a minute with every reading: the wait ends once it
    // has moved on by the length asked, whatever was slept.
    qint64 now = 0;
    std::vector<qint64> sleeps;
    CClock::setFunctions([&now] { return now += 60000; }, [&sleeps](qint64 ms) { sleeps.push_back(ms); });
    CApplicationWait::msleep(100000);
    CClock::setFunctions({}, {});
    EXPECT_EQ(sleeps, std::vector<qint64>({10000}));
}

} // namespace
