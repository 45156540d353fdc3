// The stage lock between runs of the program: a live holder in another
// process keeps a second stage out, its death frees the stage, and stages
// nested in one process share it.
#include "../common/logger_testsupport.h"
#include "otherstagerun.h"
#include "platform/global.h"
#include "dataservice/stagerunlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <string>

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

// A lock file that cannot be had stops the run as another holder does: the
// directory it would guard is left to nobody's clearing otherwise. A missing
// log directory is made, and the lock taken in it.
struct UnavailableCase
{
    std::string name;
    enum Layout { NoLogDirectory, LockIsADirectory, LockIsALink, LogDirectoryIsAFile } layout;
    bool held;
    const char *reason; // the system's words in the refusal; "" when held
};

void PrintTo(const UnavailableCase &c, std::ostream *os) { *os << c.name; }

class StageRunLockFile : public StageRunLock, public ::testing::WithParamInterface<UnavailableCase>
{
};

TEST_P(StageRunLockFile, ThatCannotBeHadKeepsTheRunOut)
{
    const UnavailableCase &c = GetParam();
    const QString directory = root.real(QStringLiteral("/opt/pevra/tmp"));
    const QString lock = directory + QStringLiteral("/stage.lock");
    const QString target = root.real(QStringLiteral("/opt/pevra/elsewhere"));
    switch (c.layout) {
    case UnavailableCase::NoLogDirectory:
        ASSERT_TRUE(QDir(directory).removeRecursively());
        break;
    case UnavailableCase::LockIsADirectory:
        ASSERT_TRUE(QDir().mkpath(lock));
        break;
    case UnavailableCase::LockIsALink:
        ASSERT_TRUE(QFile::link(target, lock));
        break;
    case UnavailableCase::LogDirectoryIsAFile: {
        ASSERT_TRUE(QDir(directory).removeRecursively());
        QFile file(directory);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        break;
    }
    }
    const CStageRunLock lockRun;
    EXPECT_EQ(lockRun.isHeld(), c.held);
    EXPECT_EQ(lockRun.isUnavailable(), !c.held);
    if (c.held) {
        EXPECT_TRUE(lockRun.refusal().isEmpty());
        EXPECT_TRUE(QFileInfo(lock).isFile());
        // Really the kernel's lock: another run is kept out meanwhile.
        OtherStageRun other(root.path());
        EXPECT_FALSE(other.holding());
        return;
    }
    const QString expected = QStringLiteral("the stage lock /opt/pevra/tmp/stage.lock could not be made or opened (%1)")
                                 .arg(QString::fromUtf8(c.reason));
    EXPECT_EQ(lockRun.refusal().toStdString(), expected.toStdString());
    EXPECT_FALSE(QFileInfo::exists(target)) << "nothing is made through a link";
    // Nor does a second run of the process take it for held by this one.
    const CStageRunLock nested;
    EXPECT_FALSE(nested.isHeld());
    if (c.layout == UnavailableCase::LockIsADirectory) {
        const QString entry = CLogger::wrapMessage(QStringLiteral("Unable to open the stage lock /opt/pevra/tmp/stage.lock "
                                                                  "(Is a directory); no staging operation runs without it"))
                                  .join(QLatin1Char('\n'));
        EXPECT_TRUE(readAll(root.real(CGlobal::mainLogFilePath())).contains(entry.toUtf8()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lock, StageRunLockFile,
    ::testing::Values(UnavailableCase{"MissingLogDirectoryIsMade", UnavailableCase::NoLogDirectory, true, ""},
                      UnavailableCase{"LockFileIsADirectory", UnavailableCase::LockIsADirectory, false, "Is a directory"},
                      UnavailableCase{"LockFileIsALink", UnavailableCase::LockIsALink, false,
                                      "Too many levels of symbolic links"},
                      UnavailableCase{"LogDirectoryIsAFile", UnavailableCase::LogDirectoryIsAFile, false,
                                      "Not a directory"}),
    [](const ::testing::TestParamInfo<UnavailableCase> &info) { return info.param.name; });

} // namespace
