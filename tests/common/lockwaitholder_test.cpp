// A lock wait under a time scale, beside a holder that is another process.
// The scale cuts the wait's length to a moment and its real floor keeps a
// few seconds of it: enough to give up on a holder held back (a run
// suspended by Ctrl-Z, stopped by a signal), too little for a holder at
// work on a loaded host. A holder at work is waited for up to the length in
// real time; a stopped one is given up on at the floor.
#include "childprocess.h"
#include "temporarydirectory.h"

#include "platform/clock.h"
#include "platform/global.h"
#include "platform/lockwait.h"
#include "platform/processsignals.h"
#include "platform/workwait.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Steady = std::chrono::steady_clock;

qint64 realMsSince(Steady::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
}

class LockWaitUnderAScale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // At scale 1 the floor is the length: nothing to tell apart, and the
        // stopped holder would take the whole minute.
        if (CClock::scale() > 0.01)
            GTEST_SKIP() << "needs a small time scale (PEVRA_TIME_SCALE), as the test run sets";
        ASSERT_TRUE(testsupport::MakeTemporaryDirectory("lockwaitholder", directory));
        path = directory + "/held.lock";
        CLockWait::resetForTests();
        CProcessSignals::clearStopSignal();
        CGlobal::setServiceMode(false);
        holder = std::make_unique<testsupport::HoldingChild>([this] {
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
            return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        });
        ASSERT_TRUE(holder->holding()) << "the other process did not get the lock";
        descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
    }
    void TearDown() override
    {
        if (letGo.joinable())
            letGo.join();
        holder.reset();
        if (descriptor >= 0)
            ::close(descriptor);
        CLockWait::resetForTests();
        if (!directory.empty()) {
            std::remove(path.c_str());
            ::rmdir(directory.c_str());
        }
    }

    CLockWait::Outcome wait() { return CLockWait::lock(descriptor, LOCK_EX, QString::fromStdString(path)); }

    std::string directory;
    std::string path;
    std::unique_ptr<testsupport::HoldingChild> holder;
    std::thread letGo;
    int descriptor = -1;
};

// The holder's work outlasts the floor by a second and a half, well within
// the command's real minute: the wait has the lock once it lets go.
TEST_F(LockWaitUnderAScale, AHolderAtWorkIsWaitedForPastTheFloor)
{
    const qint64 work = CWorkWait::kRealFloorMs + 1500;
    const Steady::time_point start = Steady::now();
    letGo = std::thread([this, start, work] {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(work));
        holder->end();
    });
    testing::internal::CaptureStdout();
    const CLockWait::Outcome outcome = wait();
    const std::string said = testing::internal::GetCapturedStdout();
    const qint64 took = realMsSince(start);
    EXPECT_EQ(outcome, CLockWait::Locked) << "after " << took << " ms: " << said;
    EXPECT_GE(took, work) << "had the lock before the holder let go";
    EXPECT_NE(said.find("giving up after 60 s"), std::string::npos) << said;
    EXPECT_EQ(said.find("Gave up"), std::string::npos) << said;
}

// A holder stopped by a signal keeps its lock for as long as it stays
// stopped: the wait gives up at the floor, not after a real minute.
TEST_F(LockWaitUnderAScale, AStoppedHolderIsGivenUpOnAtTheFloor)
{
    ASSERT_EQ(::kill(holder->pid(), SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder->pid(), &status, WUNTRACED), holder->pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    const Steady::time_point start = Steady::now();
    testing::internal::CaptureStdout();
    const CLockWait::Outcome outcome = wait();
    const std::string said = testing::internal::GetCapturedStdout();
    const qint64 took = realMsSince(start);
    EXPECT_EQ(outcome, CLockWait::GaveUp) << said;
    EXPECT_GE(took, CWorkWait::kRealFloorMs - 1) << "the floor holds";
    // Far past the floor on a loaded host, far short of the real minute.
    EXPECT_LT(took, 45000);
    const std::string gaveUp = "Gave up waiting for the lock " + path + " after 60 s: process " +
                               std::to_string(holder->pid()) + " still holds it";
    EXPECT_NE(said.find(gaveUp), std::string::npos) << said;
}

} // namespace
