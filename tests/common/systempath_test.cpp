#include "constants/core.h"
#include "platform/clock.h"
#include "platform/global.h"
#include "platform/systempath.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

class RootGuard
{
public:
    explicit RootGuard(const char *value)
    {
        const char *old = std::getenv("PEVRA_ROOT");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            setenv("PEVRA_ROOT", value, 1);
        else
            unsetenv("PEVRA_ROOT");
    }
    ~RootGuard()
    {
        if (m_had)
            setenv("PEVRA_ROOT", m_old.c_str(), 1);
        else
            unsetenv("PEVRA_ROOT");
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST(SystemPath, PrefixMovesAbsolutePathsOnly)
{
    struct Case { const char *root; const char *path; const char *expected; };
    const Case cases[] = {
        {nullptr, "/opt/pevra/vital/x.json", "/opt/pevra/vital/x.json"},
        {"", "/opt/pevra/vital/x.json", "/opt/pevra/vital/x.json"},
        {"/tmp/r", "/opt/pevra/vital/x.json", "/tmp/r/opt/pevra/vital/x.json"},
        {"/tmp/r/", "/etc/zol-ca.pem", "/tmp/r/etc/zol-ca.pem"},
        {"/tmp/r", "relative/file", "relative/file"},
        {"/tmp/r", "../data/PEVRA_Vyr10.json", "../data/PEVRA_Vyr10.json"},
        {"/tmp/r", "/tmp/r/opt/pevra", "/tmp/r/opt/pevra"},
        {"/tmp/r", "/tmp/rx/file", "/tmp/r/tmp/rx/file"},
    };
    for (const Case &c : cases) {
        RootGuard guard(c.root);
        EXPECT_EQ(CSystemPath::resolve(QString(c.path)).toStdString(), c.expected) << c.path;
        EXPECT_EQ(CSystemPath::resolve(std::string(c.path)), c.expected) << c.path;
    }
}

TEST(SystemPath, ConstantsStayUnchanged)
{
    RootGuard guard("/tmp/somewhere");
    EXPECT_EQ(CSystemPath::resolve(PRODUCT_DIR).toStdString(), "/tmp/somewhere/opt/pevra/");
    EXPECT_EQ(PRODUCT_DIR.toStdString(), "/opt/pevra/");
}

TEST(Clock, ReplaceableAndRestored)
{
    qint64 fake = 1000;
    qint64 slept = 0;
    CClock::setFunctions([&] { return fake; }, [&](qint64 ms) { slept += ms; fake += ms; });
    const qint64 start = CClock::nowMs();
    CClock::sleepMs(10000);
    CClock::sleepMs(0);
    EXPECT_EQ(CClock::nowMs() - start, 10000);
    EXPECT_EQ(slept, 10000);
    CClock::setFunctions({}, {});
    const qint64 a = CClock::nowMs();
    CClock::sleepMs(20);
    EXPECT_GE(CClock::nowMs() - a, 19);
}

// The stage's limit is on real work: the scaled clock of a test run must not
// shorten it, while a replaced clock still drives it.
TEST(Clock, TheWorkStopwatchIsNeverScaled)
{
    qint64 fake = 5000;
    CClock::setFunctions([&] { return fake; }, [&](qint64 ms) { fake += ms; });
    CGlobal::restartStagingTimer();
    CClock::sleepMs(7200001);
    EXPECT_EQ(CClock::workNowMs(), fake);
    EXPECT_EQ(CGlobal::stagingTimerElapsedMs(), 7200001);
    CClock::setFunctions({}, {});
    CGlobal::resetStagingTimer();

    if (CClock::scale() == 1.0)
        GTEST_SKIP() << "needs a scaled clock (PEVRA_TIME_SCALE) to tell the two apart";
    using Steady = std::chrono::steady_clock;
    const Steady::time_point realStart = Steady::now();
    const qint64 workStart = CClock::workNowMs();
    const qint64 scaledStart = CClock::nowMs();
    CGlobal::restartStagingTimer();
    while (Steady::now() - realStart < std::chrono::milliseconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const qint64 staged = CGlobal::stagingTimerElapsedMs();
    const qint64 worked = CClock::workNowMs() - workStart;
    const qint64 scaled = CClock::nowMs() - scaledStart;
    const qint64 real = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - realStart).count();
    CGlobal::resetStagingTimer();
    EXPECT_GE(worked, 29);
    EXPECT_LE(worked, real + 1);
    EXPECT_LE(staged, real + 1);
    EXPECT_GE(staged, 0);
    EXPECT_GT(scaled, worked) << "the scaled clock runs faster (scale " << CClock::scale() << ")";
}

} // namespace
