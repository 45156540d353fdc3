// The stage lock between runs of the program: a live holder in another
// process keeps a second stage out, its death frees the stage, and stages
// nested in one process share it.
#include "../common/logger_testsupport.h"
#include "otherstagerun.h"
#include "platform/global.h"
#include "dataservice/stagerunlock.h"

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

    TempRoot root;
    SyslogRecorder syslog;
};

TEST_F(StageRunLock, ALiveHolderKeepsAnotherStageOutUntilItDies)
{
    OtherStageRun other(root.path(), OtherStageRun::AgentsLock);
    ASSERT_TRUE(other.holding());
    const pid_t holder = other.pid();
    {
        const CStageRunLock second;
        EXPECT_FALSE(second.isHeld());
        EXPECT_EQ(second.holderProcessId(), qint64(holder));
    }
    EXPECT_TRUE(readAll(root.real(CGlobal::mainLogFilePath()))
                    .contains(QStringLiteral("The stage is held by the live run %1 of the program").arg(holder).toUtf8()));
    // A killed run leaves no lock behind.
    other.end();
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
    // The lock is free again once the outer stage ended.
    OtherStageRun again(root.path(), OtherStageRun::AgentsLock);
    EXPECT_TRUE(again.holding());
}

} // namespace
