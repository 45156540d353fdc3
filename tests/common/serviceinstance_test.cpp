// One service per root: the service lock that a second service meets, how it
// ends with its holder (however that ends), the pid file that a process
// removes only when it names that process, and whether the service runs,
// judged by the lock's holder together with the pid file.
#include "loopfilesystem.h"
#include "otherservice.h"
#include "platform_testsupport.h"

#include "platform/childprocess.h"
#include "platform/lockwait.h"
#include "platform/servicepidfile.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    if (row.holder) {
        EXPECT_EQ(processId, holder->pid()) << "the holder is the service";
    } else {
        EXPECT_EQ(processId, named.toLongLong()) << "what the stale file names";
    }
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

// A look never takes the lock: a service starting while another process
// looks again and again is never turned away by it. The test ends once
// enough looks have lain across a start's try for the lock, however slowly
// a loaded machine runs either side.
TEST_F(ServiceInstance, LookingNeverTurnsAStartingServiceAway)
{
    writeFile(kPidFile, QByteArray::number(static_cast<qlonglong>(::getppid())));
    // Starts begun and ended (the try for the lock), shared with the looker.
    struct Starts
    {
        std::atomic<long> begun;
        std::atomic<long> ended;
    };
    void *shared = ::mmap(nullptr, sizeof(Starts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    Starts *starts = new (shared) Starts{{0}, {0}};
    const int kAcrossAStart = 2000;
    std::fflush(stdout);
    const pid_t looker = ::fork();
    if (looker == 0) {
        int across = 0;
        while (across < kAcrossAStart) {
            const long endedBefore = starts->ended.load();
            if (CServicePidFile::state() == CServicePidFile::Unknown)
                ::_exit(1);
            // A start that began before this look ended and had not ended
            // before it began tried for the lock during the look.
            if (starts->begun.load() > endedBefore)
                ++across;
        }
        ::_exit(0);
    }
    ASSERT_GT(looker, 0);
    long refused = 0;
    int status = -1;
    while (::waitpid(looker, &status, WNOHANG) == 0) {
        starts->begun.fetch_add(1);
        const bool turnedAway = anotherService();
        starts->ended.fetch_add(1);
        if (turnedAway)
            ++refused;
        CGlobal::releaseServiceInstanceLock();
    }
    const long made = starts->ended.load();
    ::munmap(shared, sizeof(Starts));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the looker read the table every time";
    EXPECT_EQ(refused, 0) << "of " << made << " starts beside " << kAcrossAStart << " looks across one";
}

// --- the holder found on every look ---------------------------------------------

// Processes taking and dropping many flocks each beside the test, as a busy
// host's programs do: the kernel's lock table then runs over several pages
// and changes between any two reads of it. Each has taken its locks once
// when the object is made; rounds() counts the rounds all have made.
class LockChurn
{
public:
    LockChurn(const QString &directory, int processes, int locks)
    {
        m_rounds = static_cast<std::atomic<long> *>(
            ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        int ready[2];
        if (m_rounds == MAP_FAILED || ::pipe(ready) != 0)
            return;
        new (m_rounds) std::atomic<long>(0);
        for (int p = 0; p < processes; ++p) {
            std::vector<QByteArray> paths;
            for (int l = 0; l < locks; ++l)
                paths.push_back(QFile::encodeName(directory + QStringLiteral("/churn-%1-%2").arg(p).arg(l)));
            std::fflush(stdout);
            const pid_t pid = ::fork();
            if (pid == 0) {
                std::vector<int> files;
                for (const QByteArray &path : paths)
                    files.push_back(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
                for (bool first = true;; first = false) {
                    for (const int file : files)
                        ::flock(file, LOCK_EX);
                    if (first && ::write(ready[1], "y", 1) != 1)
                        ::_exit(2);
                    for (const int file : files)
                        ::flock(file, LOCK_UN);
                    m_rounds->fetch_add(1);
                }
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
        ::close(ready[1]);
        char answer = 0;
        int answered = 0;
        while (answered < processes && ::read(ready[0], &answer, 1) == 1)
            ++answered;
        ::close(ready[0]);
        m_churning = answered == processes;
    }
    ~LockChurn()
    {
        for (const pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (m_rounds != MAP_FAILED)
            ::munmap(m_rounds, sizeof(std::atomic<long>));
    }
    LockChurn(const LockChurn &) = delete;
    LockChurn &operator=(const LockChurn &) = delete;

    bool churning() const { return m_churning; }
    long rounds() const { return m_rounds->load(); }

private:
    std::vector<pid_t> m_pids;
    std::atomic<long> *m_rounds = static_cast<std::atomic<long> *>(MAP_FAILED);
    bool m_churning = false;
};

class ServiceHolderLooks : public ServiceInstance
{
protected:
    // The daemon control script's answer to status for this root.
    QByteArray scriptStatus()
    {
        CChildProcess::Options options;
        options.program = QStringLiteral("sh");
        options.arguments = QStringList{QStringLiteral(PEVRA_SOURCE_DIR "/service/scripts/pevrad.sh"),
                                        QStringLiteral("status")};
        options.environmentAdditions.insert(QStringLiteral("PEVRA_ROOT"), root.path());
        options.mergeChannels = true;
        options.endInput = true;
        const CChildProcess::Result result = CChildProcess::run(options);
        return QByteArray::number(result.exitCode) + ' ' + CChildProcess::trimmed(result.standardOutput);
    }

    // Every look of each kind finds the holder: the service's state with the
    // pid file naming the holder (Running), with none and with one naming
    // another live process (Held, a service starting); a lock wait's holder;
    // the script's status. looks: of each kind in this process, scriptLooks
    // of the script's.
    void everyLookSeesTheHolder(pid_t holder, int looks, int scriptLooks)
    {
        const QByteArray holderPid = QByteArray::number(static_cast<qlonglong>(holder));
        struct Row
        {
            const char *pidFile;
            CServicePidFile::State state;
            const char *said;
        };
        const QByteArray other = QByteArray::number(static_cast<qlonglong>(::getppid()));
        const Row rows[] = {
            {holderPid.constData(), CServicePidFile::Running, "0 pevraservice is running (pid "},
            {nullptr, CServicePidFile::Held, "0 pevraservice is starting or stopping (pid "},
            {other.constData(), CServicePidFile::Held, "0 pevraservice is starting or stopping (pid "},
        };
        for (const Row &row : rows) {
            if (row.pidFile)
                writeFile(kPidFile, row.pidFile);
            else
                QFile::remove(root.real(kPidFile));
            const std::string what = row.pidFile ? std::string("pid file ") + row.pidFile : "no pid file";
            int missed = 0;
            for (int i = 0; i < looks; ++i) {
                qint64 processId = 0;
                if (CServicePidFile::state(&processId) != row.state || processId != holder)
                    ++missed;
            }
            EXPECT_EQ(missed, 0) << what << ": looks of the state that missed the holder, of " << looks;
            const QByteArray expected = QByteArray(row.said) + holderPid + ')';
            missed = 0;
            QByteArray said;
            for (int i = 0; i < scriptLooks; ++i) {
                const QByteArray now = scriptStatus();
                if (now != expected) {
                    ++missed;
                    said = now;
                }
            }
            EXPECT_EQ(missed, 0) << what << ": statuses that missed the holder, of " << scriptLooks << ", one said ["
                                 << said.constData() << "]";
        }
        const int descriptor = ::open(QFile::encodeName(root.real(kLockFile)).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        int missed = 0;
        for (int i = 0; i < looks; ++i)
            if (CLockWait::holderOf(descriptor) != holder)
                ++missed;
        ::close(descriptor);
        EXPECT_EQ(missed, 0) << "lock waits' looks that missed the holder, of " << looks;
    }
};

// However many locks the host's other programs take and drop, the holder's
// line in the kernel's table is never lost to a look.
TEST_F(ServiceHolderLooks, EveryLookSeesTheHolderBesideLocksThatComeAndGo)
{
    OtherService holder;
    ASSERT_TRUE(holder.holding());
    root.makeDirectory(QStringLiteral("/churn"));
    LockChurn churn(root.real(QStringLiteral("/churn")), 6, 60);
    ASSERT_TRUE(churn.churning());
    const long roundsBefore = churn.rounds();
    everyLookSeesTheHolder(holder.pid(), 300, 60);
    EXPECT_GT(churn.rounds(), roundsBefore) << "the other locks came and went during the looks";
    int largest = 0;
    for (int i = 0; i < 50; ++i) {
        QFile table(QStringLiteral("/proc/locks"));
        ASSERT_TRUE(table.open(QIODevice::ReadOnly));
        largest = std::max(largest, table.readAll().size());
    }
    EXPECT_GT(largest, 8192) << "a table of several pages";
}

// On btrfs a file's stat names its subvolume's device, the kernel's lock
// table the file system's.
TEST_F(ServiceHolderLooks, TheHolderIsSeenOnBtrfs)
{
    const LoopFileSystem btrfs(
        root.path() + QStringLiteral("/btrfs.img"), root.real(QStringLiteral("/var/run/vmware")),
        {QStringLiteral("mkfs.btrfs"), {QStringLiteral("-q"), QStringLiteral("-f")}, 128 * 1024 * 1024});
    if (!btrfs.mounted())
        GTEST_SKIP() << btrfs.reason().toStdString();
    OtherService holder;
    ASSERT_TRUE(holder.holding());
    everyLookSeesTheHolder(holder.pid(), 20, 5);
    holder.end();
    qint64 processId = 0;
    EXPECT_EQ(CServicePidFile::state(&processId), CServicePidFile::Stale) << "the pid file names the holder gone";
}

} // namespace
