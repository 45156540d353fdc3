// The stage lock between runs of the program: a live holder in another
// process keeps a second stage out, its death frees the stage, and stages
// nested in one process share it.
#include "../common/logger_testsupport.h"
#include "platform/global.h"
#include "staging/stagerunlock.h"

#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

class StageRunLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeDirectory(QStringLiteral("/opt/pevra/tmp"));
        CGlobal::initializeLogging(QStringLiteral("pevra"));
    }
    void TearDown() override
    {
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
    }

    // Another run: a child process that takes the lock, says so through a
    // pipe and keeps it until it is killed.
    void startHolder()
    {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            ::close(ready[0]);
            const CStageRunLock lock;
            const char answer = lock.isHeld() ? 'y' : 'n';
            if (::write(ready[1], &answer, 1) != 1)
                ::_exit(2);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        ASSERT_EQ(::read(ready[0], &answer, 1), 1); // waits for the child's lock
        ::close(ready[0]);
        ASSERT_EQ(answer, 'y');
    }

    TempRoot root;
    SyslogRecorder syslog;
    pid_t holder = -1;
};

TEST_F(StageRunLock, ALiveHolderKeepsAnotherStageOutUntilItDies)
{
    startHolder();
    {
        const CStageRunLock second;
        EXPECT_FALSE(second.isHeld());
        EXPECT_EQ(second.holderProcessId(), qint64(holder));
    }
    EXPECT_TRUE(readAll(root.real(CGlobal::mainLogFilePath()))
                    .contains(QStringLiteral("The stage is held by the live run %1 of the program").arg(holder).toUtf8()));
    // A killed run leaves no lock behind.
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    holder = -1;
    const CStageRunLock after;
    EXPECT_TRUE(after.isHeld());
    EXPECT_EQ(after.holderProcessId(), 0);
}

TEST_F(StageRunLock, StagesOfOneProcessShareItAndReleaseItAtTheEnd)
{
    {
        const CStageRunLock outer;
        ASSERT_TRUE(outer.isHeld());
        {
            // A deploy that stages first: its stage runs inside the run.
            const CStageRunLock inner;
            EXPECT_TRUE(inner.isHeld());
        }
        // Still held after the inner one ended: a child process is refused.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The child inherits this process's count; it must ask the kernel.
            const char answer = ::flock(::open(QFile::encodeName(root.real(QStringLiteral("/opt/pevra/tmp/stage.lock")))
                                                   .constData(),
                                               O_RDWR | O_CLOEXEC),
                                        LOCK_EX | LOCK_NB) == 0
                                    ? 'y'
                                    : 'n';
            ::_exit(::write(ready[1], &answer, 1) == 1 ? 0 : 2);
        }
        ::close(ready[1]);
        char answer = 0;
        ASSERT_EQ(::read(ready[0], &answer, 1), 1);
        ::close(ready[0]);
        ::waitpid(child, nullptr, 0);
        EXPECT_EQ(answer, 'n');
    }
    startHolder(); // the lock is free again once the outer stage ended
}

} // namespace
