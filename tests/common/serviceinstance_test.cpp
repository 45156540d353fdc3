// One service per root: the service lock that a second service meets, how it
// ends with its holder (however that ends), and the pid file that a process
// removes only when it names that process.
#include "otherservice.h"
#include "platform_testsupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
using testsupport::OtherService;

namespace {

const int kService = 0;
const int kCommand = 1;
const QString kPidFile = QStringLiteral("/var/run/vmware/daemon-pevra-pevra.pid");
const QString kLockFile = QStringLiteral("/var/run/vmware/daemon-pevra-pevra.lock");

class ServiceInstance : public PlatformRoot
{
protected:
    void SetUp() override
    {
        PlatformRoot::SetUp();
        root.makeDirectory(QStringLiteral("/var/run/vmware"));
    }
    // The service's question at start-up, with the reason when the lock
    // could not be had at all.
    bool anotherService(QString *failure = nullptr) { return CGlobal::isAnotherInstanceRunning(kService, failure); }
};

TEST_F(ServiceInstance, AnotherProcessHoldingTheRootRefusesTheServiceButNoCommand)
{
    OtherService first;
    ASSERT_TRUE(first.holding());

    QString failure = QStringLiteral("unset");
    EXPECT_TRUE(anotherService(&failure));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString() << ": held by another is no failure to lock";
    EXPECT_TRUE(anotherService()) << "asking again does not take it";
    for (const int kind : {kCommand, 7})
        EXPECT_FALSE(CGlobal::isAnotherInstanceRunning(kind)) << "one-shot commands run beside the service: " << kind;
    EXPECT_FALSE(exists(kPidFile)) << "the question makes no pid file";

    // A killed service leaves its lock file; the kernel's lock went with it.
    first.end();
    EXPECT_TRUE(exists(kLockFile));
    EXPECT_FALSE(anotherService()) << "the next service starts";
    OtherService second;
    EXPECT_FALSE(second.holding()) << "and holds the root against a third";
}

TEST_F(ServiceInstance, TheHolderAskingAgainKeepsItsLock)
{
    ASSERT_FALSE(anotherService());
    EXPECT_FALSE(anotherService());
    EXPECT_EQ(modeOf(root.real(kLockFile)), 0600u);
    OtherService other;
    EXPECT_FALSE(other.holding());
}

TEST_F(ServiceInstance, ReleasedTheRootGoesToTheNextService)
{
    ASSERT_FALSE(anotherService());
    CGlobal::releaseServiceInstanceLock();
    OtherService next;
    EXPECT_TRUE(next.holding());
    EXPECT_TRUE(anotherService());
    EXPECT_TRUE(exists(kLockFile)) << "the lock file stays: never two files of one name";
}

// A tool the service started through the shell outlives it: the root's lock
// must not stay with the tool.
TEST_F(ServiceInstance, AChildOutlivingTheServiceDoesNotKeepTheRoot)
{
    const QString sleeperPid = root.real(QStringLiteral("/sleeper.pid"));
    const QByteArray command = "sleep 600 </dev/null >/dev/null 2>&1 & echo $! >" + QFile::encodeName(sleeperPid);
    const int result = inChild([&command] {
        if (CGlobal::isAnotherInstanceRunning(kService))
            return 10;
        return std::system(command.constData()) == 0 ? 0 : 11;
    });
    struct Sleeper
    {
        pid_t pid;
        ~Sleeper()
        {
            if (pid > 0)
                ::kill(pid, SIGKILL);
        }
    } const sleeper{static_cast<pid_t>(readAll(sleeperPid).trimmed().toInt())};
    ASSERT_EQ(result, 0);
    ASSERT_GT(sleeper.pid, 0);
    ASSERT_EQ(::kill(sleeper.pid, 0), 0) << "the child still runs";
    EXPECT_FALSE(anotherService()) << "the service has ended: its child holds nothing";
}

struct UnlockableRoot
{
    const char *name;
    void (*make)(const TempRoot &root);
    const char *reason;
};

void PrintTo(const UnlockableRoot &row, std::ostream *out)
{
    *out << row.name;
}

class ServiceInstanceUnlockable : public ServiceInstance, public ::testing::WithParamInterface<UnlockableRoot>
{
};

TEST_P(ServiceInstanceUnlockable, RefusesTheServiceAndSaysWhy)
{
    GetParam().make(root);
    QString failure;
    EXPECT_TRUE(anotherService(&failure));
    EXPECT_EQ(failure.toStdString(),
              std::string("PEVRA service is not started: its lock file /var/run/vmware/daemon-pevra-pevra.lock could "
                          "not be opened (") +
                  GetParam().reason + ")");
    EXPECT_FALSE(exists(QStringLiteral("/elsewhere"))) << "a link in its place is not followed";
}

const UnlockableRoot kUnlockableRoots[] = {
    {"NoRunDirectory",
     [](const TempRoot &root) { ASSERT_TRUE(QDir(root.real(QStringLiteral("/var/run/vmware"))).removeRecursively()); },
     "No such file or directory"},
    {"LinkInItsPlace",
     [](const TempRoot &root) {
         ASSERT_EQ(::symlink(QFile::encodeName(root.real(QStringLiteral("/elsewhere"))).constData(),
                             QFile::encodeName(root.real(kLockFile)).constData()),
                   0);
     },
     "Too many levels of symbolic links"},
};

INSTANTIATE_TEST_SUITE_P(Roots, ServiceInstanceUnlockable, ::testing::ValuesIn(kUnlockableRoots),
                         [](const ::testing::TestParamInfo<UnlockableRoot> &info) { return info.param.name; });

// --- the pid file ---------------------------------------------------------------

struct PidFileRow
{
    const char *name;
    QByteArray (*content)();
    bool removed;
};

void PrintTo(const PidFileRow &row, std::ostream *out)
{
    *out << row.name;
}

QByteArray ownPid()
{
    return QByteArray::number(static_cast<qlonglong>(::getpid()));
}

// The pid of a process that has ended.
QByteArray deadPid()
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return QByteArray::number(static_cast<qlonglong>(pid));
}

class ServicePidFileRemoval : public ServiceInstance, public ::testing::WithParamInterface<PidFileRow>
{
};

TEST_P(ServicePidFileRemoval, RemovesOnlyTheFileNamingThisProcess)
{
    const QByteArray content = GetParam().content();
    writeFile(kPidFile, content);
    CGlobal::deleteLinuxServicePidFile();
    EXPECT_EQ(exists(kPidFile), !GetParam().removed);
    EXPECT_EQ(entryCount(QStringLiteral("ZRTools: deleteLinuxServicePidFile\n")), 1);
    if (GetParam().removed)
        return;
    EXPECT_EQ(readAll(root.real(kPidFile)), content);
    const QString kept = QStringLiteral("The pid file /var/run/vmware/daemon-pevra-pevra.pid names process %1, not "
                                        "this one (%2); it is kept")
                             .arg(content.toInt())
                             .arg(static_cast<qlonglong>(::getpid()));
    EXPECT_EQ(entryCount(kept), 1) << mainLog().constData();
    EXPECT_EQ(logCount("[WARN] :: "), 1);

    // The next service replaces it, a dead service's included.
    ASSERT_TRUE(CGlobal::writeLinuxServicePidToFile());
    EXPECT_EQ(readAll(root.real(kPidFile)), ownPid());
}

const PidFileRow kPidFileRows[] = {
    {"ThisProcess", &ownPid, true},
    {"AnotherService", [] { return QByteArray::number(static_cast<qlonglong>(::getppid())); }, false},
    {"AServiceThatDied", &deadPid, false},
    {"NoNumber", [] { return QByteArray("pevra"); }, false},
};

INSTANTIATE_TEST_SUITE_P(Contents, ServicePidFileRemoval, ::testing::ValuesIn(kPidFileRows),
                         [](const ::testing::TestParamInfo<PidFileRow> &info) { return info.param.name; });

} // namespace
