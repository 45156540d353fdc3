// Any user who can read a directory can flock it. A file written outside the
// record directory (the pid file in /var/run/vmware, an export target in a
// directory every user may write) does not wait on such a lock: with
// another process, or another user, holding the directory exclusively, the
// write is done at once. The write runs in a child process so that a write
// that would wait for ever fails the test instead of hanging it.
#include "childprocess.h"
#include "platform_testsupport.h"

#include "platform/global.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <ostream>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

const uid_t kOtherUser = 65534;
// Only a hang reaches it.
const auto kHangLimit = std::chrono::seconds(60);

struct DirectoryCase
{
    const char *name;
    const char *directory;
    mode_t mode;
    bool otherUser;
    const char *target;
    std::function<bool()> write;
};

void PrintTo(const DirectoryCase &directoryCase, std::ostream *os)
{
    *os << directoryCase.name;
}

bool writeExport()
{
    return CGlobal::writeStringToFile(QStringLiteral("{\"settings\":1}"), QStringLiteral("/shared/settings.json"));
}

class DirectoryLocks : public PlatformRoot, public ::testing::WithParamInterface<DirectoryCase>
{
protected:
    void SetUp() override
    {
        PlatformRoot::SetUp();
        const QString directory = root.real(QString::fromLatin1(GetParam().directory));
        ASSERT_TRUE(QDir().mkpath(directory));
        ASSERT_EQ(::chmod(QFile::encodeName(directory).constData(), GetParam().mode), 0);
        if (GetParam().otherUser)
            openUpToTheOtherUser(directory);
    }

    // The other user reaches the directory as a user of the host would:
    // the test root and the folders on the way are opened to others.
    void openUpToTheOtherUser(const QString &directory)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "another user's lock needs root to switch to user " << kOtherUser;
        for (QString at = QFileInfo(directory).absolutePath(); at.startsWith(root.path()) && at != QLatin1String("/");
             at = QFileInfo(at).absolutePath()) {
            struct stat info;
            ASSERT_EQ(::stat(QFile::encodeName(at).constData(), &info), 0);
            ::chmod(QFile::encodeName(at).constData(), (info.st_mode & 07777) | 0005);
        }
        const QByteArray path = QFile::encodeName(directory);
        const int reached = inChild([&path] {
            if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
                return 2;
            return ::open(path.constData(), O_RDONLY | O_DIRECTORY) >= 0 ? 0 : 3;
        });
        if (reached == 2)
            GTEST_SKIP() << "this machine does not let a test switch to user " << kOtherUser;
        if (reached != 0)
            GTEST_SKIP() << "user " << kOtherUser << " cannot reach the test root " << root.path().toStdString()
                         << " (a folder above it is closed to others)";
    }

    std::unique_ptr<HoldingChild> holdDirectory()
    {
        const QByteArray path = QFile::encodeName(root.real(QString::fromLatin1(GetParam().directory)));
        const bool otherUser = GetParam().otherUser;
        return std::make_unique<HoldingChild>([path, otherUser] {
            if (otherUser && (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0))
                return false;
            const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
            return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        });
    }

    // The write's exit status in a child, -1 when it did not end within the
    // hang limit (it is killed then).
    int writeInAChild()
    {
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(GetParam().write() ? 0 : 1);
        const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_P(DirectoryLocks, AWriteDoesNotWaitForTheDirectoryAnotherHolds)
{
    const std::unique_ptr<HoldingChild> holder = holdDirectory();
    ASSERT_TRUE(holder->holding()) << "the other process did not get the directory's lock";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(writeInAChild(), 0) << "the write waited on the directory's lock (-1) or failed (1)";
    EXPECT_LT(std::chrono::steady_clock::now() - started, kHangLimit);
    EXPECT_TRUE(QFileInfo::exists(root.real(QString::fromLatin1(GetParam().target))));
    EXPECT_EQ(logCount("for the lock"), 0) << mainLog().constData();
}

INSTANTIATE_TEST_SUITE_P(
    Holders, DirectoryLocks,
    ::testing::Values(
        DirectoryCase{"PidFileDirectoryAnotherProcess", "/var/run/vmware", 0755, false,
                      "/var/run/vmware/daemon-pevra-pevra.pid", [] { return CGlobal::writeLinuxServicePidToFile(); }},
        DirectoryCase{"PidFileDirectoryAnotherUser", "/var/run/vmware", 0755, true,
                      "/var/run/vmware/daemon-pevra-pevra.pid", [] { return CGlobal::writeLinuxServicePidToFile(); }},
        DirectoryCase{"ExportTargetInAnOpenDirectoryAnotherProcess", "/shared", 01777, false, "/shared/settings.json",
                      writeExport},
        DirectoryCase{"ExportTargetInAnOpenDirectoryAnotherUser", "/shared", 01777, true, "/shared/settings.json",
                      writeExport}),
    [](const ::testing::TestParamInfo<DirectoryCase> &info) { return std::string(info.param.name); });

} // namespace
