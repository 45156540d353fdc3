// One service per root: the service lock that a second service meets, how it
// ends with its holder (however that ends), the pid file that a process
// removes only when it names that process, and whether the service runs,
// judged by the lock's holder together with the pid file.
#include "otherservice.h"
#include "platform_testsupport.h"

#include "platform/servicepidfile.h"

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

// --- whether the service runs ---------------------------------------------------

struct RunningRow
{
    const char *name;
    bool holder; // another process holds the root's service lock
    enum Names { NoPidFile, TheHolder, AnUnrelatedLiveProcess, AProcessGone } names;
    CServicePidFile::State state;
    // The lock file's end mark: none, the holder's own (it has begun its
    // end), or one that names the process the pid file names (a service
    // killed at its end left it), written over whatever the holder wrote.
    enum Mark { NoMark, TheHoldersMark, ANamedProcesssMark } mark = NoMark;
};

void PrintTo(const RunningRow &row, std::ostream *out)
{
    *out << row.name;
}

class ServiceRunning : public ServiceInstance, public ::testing::WithParamInterface<RunningRow>
{
};

TEST_P(ServiceRunning, OnlyTheLocksHolderNamedByThePidFileRuns)
{
    const RunningRow &row = GetParam();
    std::unique_ptr<OtherService> holder;
    if (row.holder) {
        holder.reset(new OtherService(row.mark == RunningRow::TheHoldersMark));
        ASSERT_TRUE(holder->holding());
    }
    // This test's parent lives and holds no lock of the root.
    QByteArray named;
    switch (row.names) {
    case RunningRow::NoPidFile:
        break;
    case RunningRow::TheHolder:
        named = QByteArray::number(static_cast<qlonglong>(holder->pid()));
        break;
    case RunningRow::AnUnrelatedLiveProcess:
        named = QByteArray::number(static_cast<qlonglong>(::getppid()));
        break;
    case RunningRow::AProcessGone:
        named = deadPid();
        break;
    }
    if (row.names != RunningRow::NoPidFile)
        writeFile(kPidFile, named);
    if (row.mark == RunningRow::ANamedProcesssMark)
        writeFile(kLockFile, "stopping " + named + "\n");

    qint64 processId = -7;
    EXPECT_EQ(CServicePidFile::state(&processId), row.state);
    if (row.holder)
        EXPECT_EQ(processId, holder->pid()) << "the holder is the service";
    else
        EXPECT_EQ(processId, named.toLongLong()) << "what the stale file names";
    EXPECT_EQ(CServicePidFile::serviceRuns(), row.state == CServicePidFile::Running);
    if (holder)
        EXPECT_TRUE(anotherService()) << "the look left the holder its lock";
}

const RunningRow kRunningRows[] = {
    {"ALiveService", true, RunningRow::TheHolder, CServicePidFile::Running},
    {"AServiceBeforeItsPidFile", true, RunningRow::NoPidFile, CServicePidFile::Held},
    {"AServiceBesideAStaleFile", true, RunningRow::AnUnrelatedLiveProcess, CServicePidFile::Held},
    {"AFileNamingAnUnrelatedLiveProcess", false, RunningRow::AnUnrelatedLiveProcess, CServicePidFile::Stale},
    {"AFileNamingAProcessGone", false, RunningRow::AProcessGone, CServicePidFile::Stale},
    {"Nothing", false, RunningRow::NoPidFile, CServicePidFile::Absent},
    {"AServiceEnding", true, RunningRow::TheHolder, CServicePidFile::Stopping, RunningRow::TheHoldersMark},
    {"AServiceEndingAfterItsPidFile", true, RunningRow::NoPidFile, CServicePidFile::Stopping,
     RunningRow::TheHoldersMark},
    {"AServiceBesideAnotherProcesssMark", true, RunningRow::AnUnrelatedLiveProcess, CServicePidFile::Held,
     RunningRow::ANamedProcesssMark},
    {"AMarkWithoutAHolder", false, RunningRow::AnUnrelatedLiveProcess, CServicePidFile::Stale,
     RunningRow::ANamedProcesssMark},
};

INSTANTIATE_TEST_SUITE_P(Roots, ServiceRunning, ::testing::ValuesIn(kRunningRows),
                         [](const ::testing::TestParamInfo<RunningRow> &info) { return info.param.name; });

// The holder's end mark: written only by the lock's holder, cleared by the
// next holder when a killed service left it behind, never followed by a
// look; the file stays 0600.
TEST_F(ServiceInstance, TheHolderMarksItsEndAndTheNextServiceClearsIt)
{
    QByteArray mark;
    {
        OtherService ending(true);
        ASSERT_TRUE(ending.holding());
        mark = "stopping " + QByteArray::number(static_cast<qlonglong>(ending.pid())) + "\n";
        EXPECT_EQ(content(kLockFile), mark);
        qint64 processId = 0;
        EXPECT_EQ(CServicePidFile::state(&processId), CServicePidFile::Stopping);
        EXPECT_EQ(processId, ending.pid());
        CGlobal::markServiceInstanceStopping();
        EXPECT_EQ(content(kLockFile), mark) << "a process that does not hold the lock marks nothing";
    }
    EXPECT_EQ(content(kLockFile), mark) << "a killed service leaves its mark";
    EXPECT_EQ(CServicePidFile::state(), CServicePidFile::Absent) << "a mark without its holder counts for nothing";

    ASSERT_FALSE(anotherService());
    EXPECT_EQ(content(kLockFile), QByteArray()) << "the next service clears it";
    EXPECT_EQ(modeOf(root.real(kLockFile)), 0600u);
    writeFile(kPidFile, ownPid());
    EXPECT_EQ(CServicePidFile::state(), CServicePidFile::Running);
    CGlobal::markServiceInstanceStopping();
    CGlobal::markServiceInstanceStopping();
    EXPECT_EQ(content(kLockFile), "stopping " + ownPid() + "\n") << "once, however often it is marked";
    EXPECT_EQ(CServicePidFile::state(), CServicePidFile::Stopping);
    EXPECT_FALSE(CServicePidFile::serviceRuns());

    CGlobal::releaseServiceInstanceLock();
    OtherService next;
    ASSERT_TRUE(next.holding());
    CGlobal::markServiceInstanceStopping();
    EXPECT_EQ(content(kLockFile), QByteArray()) << "a service that let the root go marks the next one's file";
    EXPECT_EQ(CServicePidFile::state(), CServicePidFile::Held);
}

// A link in the lock file's place: a look reads no mark through it.
TEST_F(ServiceInstance, AMarkIsNotReadThroughALink)
{
    OtherService ending(true);
    ASSERT_TRUE(ending.holding());
    const QString elsewhere = root.real(QStringLiteral("/elsewhere"));
    ASSERT_TRUE(QFile::rename(root.real(kLockFile), elsewhere));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(root.real(kLockFile)).constData()),
              0);
    EXPECT_FALSE(CServicePidFile::stoppingMarked(root.real(kLockFile), ending.pid()));
    EXPECT_TRUE(CServicePidFile::stoppingMarked(elsewhere, ending.pid()));
}

// The look reads the kernel's table: a service starting while another
// process looks again and again is never turned away by it.
TEST_F(ServiceInstance, LookingNeverTurnsAStartingServiceAway)
{
    writeFile(kPidFile, QByteArray::number(static_cast<qlonglong>(::getppid())));
    std::fflush(stdout);
    const pid_t looker = ::fork();
    if (looker == 0) {
        for (int i = 0; i < 20000; ++i)
            if (CServicePidFile::state() == CServicePidFile::Unknown)
                ::_exit(1);
        ::_exit(0);
    }
    ASSERT_GT(looker, 0);
    int starts = 0;
    int refused = 0;
    int status = -1;
    while (::waitpid(looker, &status, WNOHANG) == 0) {
        ++starts;
        if (anotherService())
            ++refused;
        CGlobal::releaseServiceInstanceLock();
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the looker read the table every time";
    EXPECT_GT(starts, 100) << "starts beside the looks";
    EXPECT_EQ(refused, 0) << "of " << starts << " starts beside the looks";
}

} // namespace
