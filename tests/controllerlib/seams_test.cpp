#include "runtime/clock.h"
#include "runtime/systempath.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

TEST(LibrarySystemPath, FollowsTheSamePrefix)
{
    setenv("PEVRA_ROOT", "/tmp/lib-root/", 1);
    EXPECT_EQ(zrsrv::SystemPath("/vmfs/devices/char/mem/smbios"), "/tmp/lib-root/vmfs/devices/char/mem/smbios");
    EXPECT_EQ(zrsrv::SystemPath("/tmp/lib-root/etc/zol-ca.pem"), "/tmp/lib-root/etc/zol-ca.pem");
    EXPECT_EQ(zrsrv::SystemPath("relative"), "relative");
    EXPECT_EQ(zrsrv::SystemPath(static_cast<const char *>(nullptr)), "");
    unsetenv("PEVRA_ROOT");
    EXPECT_EQ(zrsrv::SystemPath("/etc/bmc-ca.pem"), "/etc/bmc-ca.pem");
}

int64_t g_fakeNow = 0;
int64_t FakeNow() { return g_fakeNow; }
void FakeSleep(int64_t ms) { g_fakeNow += ms; }

TEST(LibraryClock, ScaledAndReplaceable)
{
    // ctest runs the suites with PEVRA_TIME_SCALE=0.001: a 2-second wait must
    // move the clock on by about 2000 while taking a couple of milliseconds.
    const double scale = zrsrv::Clock::Scale();
    const int64_t before = zrsrv::Clock::NowMs();
    zrsrv::Clock::SleepMs(2000);
    const int64_t moved = zrsrv::Clock::NowMs() - before;
    EXPECT_GE(moved, 1990);
    if (scale < 1.0) {
        EXPECT_LT(moved * scale, 1000);
    }

    g_fakeNow = 0;
    zrsrv::Clock::SetFunctions(FakeNow, FakeSleep);
    zrsrv::Clock::SleepMs(1500);
    zrsrv::Clock::SleepUs(1);
    EXPECT_EQ(zrsrv::Clock::NowMs(), 1501);
    zrsrv::Clock::SetFunctions(nullptr, nullptr);
}

TEST(LibraryClock, PeerWaitsKeepAFloorAtAnyScale)
{
    // A wait for a peer's answer is cut by the scale only down to five real
    // seconds, and never made longer than it is; 0 stays no wait at all.
    const double scale = zrsrv::Clock::Scale();
    const struct
    {
        int64_t asked;
        int64_t floorMs;
    } rows[] = {{0, 0}, {1, 1}, {500, 500}, {5000, 5000}, {6000, 5000}, {180000, 5000}, {86400000, 5000}};
    for (const auto &row : rows) {
        const int64_t scaled = static_cast<int64_t>(std::ceil(row.asked * scale));
        EXPECT_EQ(zrsrv::Clock::PeerWaitMs(row.asked), std::max(scaled, row.floorMs)) << row.asked;
        EXPECT_LE(zrsrv::Clock::PeerWaitMs(row.asked), row.asked) << row.asked;
    }
    // A replaced clock does not move the real one.
    g_fakeNow = 0;
    zrsrv::Clock::SetFunctions(FakeNow, FakeSleep);
    const int64_t real = zrsrv::Clock::RealNowMs();
    zrsrv::Clock::SleepMs(100000);
    EXPECT_EQ(zrsrv::Clock::NowMs(), 100000);
    EXPECT_LT(zrsrv::Clock::RealNowMs() - real, 1000);
    zrsrv::Clock::SetFunctions(nullptr, nullptr);
    g_fakeNow = 0;
}

} // namespace
