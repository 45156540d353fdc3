// The locks another run may hold while this one waits (the records' update
// lock, the record directory, the request state, the REST tool, an
// application's vital file), each held by another process: the wait is said
// once after a moment with the lock's path and the holder's pid, on the
// console and in the log; it gives up past its bound (a command's minute,
// the service's half minute) and the operation fails; a stop ends it; the
// operation goes on once the holder lets go. The clock is replaced, so the
// bounds pass in no time while the holder is a real process (their real
// floor too: a replaced clock answers for real time as well).
#include "settingsstore_fixture.h"
#include "childprocess.h"

#include "apptoken/vitalfilelock.h"
#include "dataservice/requeststatelock.h"
#include "hintent/recordfileupdate.h"
#include "platform/clock.h"
#include "platform/global.h"
#include "platform/lockwait.h"
#include "platform/processsignals.h"
#include "platform/systempath.h"
#include "zol/norvaadapter.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <ostream>
#include <thread>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/file.h>
#include <unistd.h>

using namespace settingsstore;

namespace {

const QString kRecordClass = QStringLiteral("CLockWaitProbe");

// One lock: where it is, what makes it, and the operation that waits for it
// (true when the operation went through).
struct LockCase
{
    const char *name;
    const char *lockPath;
    bool directory;
    std::function<void(const QString &root)> prepare;
    std::function<bool()> operation;
};

HSharedPtr probeRecord()
{
    HSharedPtr record(new CHIntent());
    record->setInt(QStringLiteral("Value"), 7);
    return record;
}

bool writeProbe()
{
    bool ok = false;
    CHIntent::writeToJsonFile(probeRecord(), kRecordClass, &ok);
    return ok;
}

const std::vector<LockCase> &lockCases()
{
    static const std::vector<LockCase> cases = {
        {"RecordsUpdateLock", "/opt/pevra/vital/.records.lock", false, [](const QString &) {},
         [] {
             const CRecordFileUpdate update;
             return writeProbe() && !update.failed();
         }},
        {"RecordDirectory", "/opt/pevra/vital", true, [](const QString &) {}, [] { return writeProbe(); }},
        {"RequestStateLock", "/opt/pevra/tmp/requeststate.lock", false, [](const QString &) {},
         [] {
             const CRequestStateLock requestState;
             return !requestState.failed();
         }},
        {"RestToolLock", "/opt/pevra/tmp/zolrest.lock", false, [](const QString &) {},
         [] {
             CNORVAAdapter adapter(QStringLiteral("/opt/pevra/bin"), true, true);
             const bool locked = adapter.lockToolLock() == 0;
             adapter.unlockToolLock();
             return locked;
         }},
        {"AppTokenVitalFile", "/opt/pevra/vital/AppToken.dat", false,
         [](const QString &root) {
             QFile file(root + QStringLiteral("/opt/pevra/vital/AppToken.dat"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         [] {
             Zol::VNIC::VitalFileLock::SetWaiter(CLockWait::lockRealPath);
             const Zol::VNIC::VitalFileLock lock(
                 QFile::encodeName(CSystemPath::resolve(QStringLiteral("/opt/pevra/vital/AppToken.dat"))).toStdString());
             return lock.IsHeld() && !lock.Failed();
         }},
    };
    return cases;
}

void PrintTo(const LockCase &lockCase, std::ostream *os)
{
    *os << lockCase.name;
}

// A wait that blocks in the kernel would keep the test for ever. Such a wait
// no longer sleeps on the clock seam, so the replaced clock stands still:
// once it has stood still this long in real time (far past a slow write on
// a loaded machine) the holder is ended, so the wait returns, and the test
// fails. A wait that goes on in slices moves the clock and is never cut.
const auto kStallLimit = std::chrono::minutes(2);
const auto kStallLook = std::chrono::seconds(1);

// A process that holds the lock at the real path until it is ended.
std::unique_ptr<testsupport::HoldingChild> holdInAnotherProcess(const QString &realPath, bool directory)
{
    const QByteArray path = QFile::encodeName(realPath);
    return std::make_unique<testsupport::HoldingChild>([path, directory] {
        const int fd = ::open(path.constData(), directory ? (O_RDONLY | O_DIRECTORY) : (O_RDONLY | O_CREAT), 0600);
        return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    });
}

class LockWaits : public SettingsStoreTest, public ::testing::WithParamInterface<LockCase>
{
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        CLockWait::resetForTests();
        CProcessSignals::clearStopSignal();
        GetParam().prepare(root.path());
        CClock::setFunctions([this] { return now.load(); },
                             [this](qint64 ms) {
                                 now += ms;
                                 if (atEachSleep)
                                     atEachSleep(now.load());
                             });
    }
    void TearDown() override
    {
        if (watchdog.joinable()) {
            {
                std::lock_guard<std::mutex> lock(watchdogMutex);
                testOver = true;
            }
            watchdogWake.notify_all();
            watchdog.join();
            EXPECT_FALSE(stalled) << "the clock stood still for "
                                  << std::chrono::duration_cast<std::chrono::seconds>(kStallLimit).count()
                                  << " s with the lock held: the wait blocked in the kernel";
        }
        CClock::setFunctions({}, {});
        CProcessSignals::clearStopSignal();
        CGlobal::setServiceMode(false);
        CLockWait::resetForTests();
        Zol::VNIC::VitalFileLock::SetWaiter(nullptr);
        SettingsStoreTest::TearDown();
    }

    QString lockPath() const { return QString::fromLatin1(GetParam().lockPath); }
    void hold()
    {
        holder = holdInAnotherProcess(root.real(lockPath()), GetParam().directory);
        ASSERT_TRUE(holder->holding()) << "the other process did not get " << GetParam().lockPath;
        watchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(watchdogMutex);
            qint64 seen = now.load();
            auto still = std::chrono::steady_clock::now();
            while (!watchdogWake.wait_for(lock, kStallLook, [this] { return testOver; })) {
                const auto at = std::chrono::steady_clock::now();
                if (now.load() != seen) {
                    seen = now.load();
                    still = at;
                } else if (at - still >= kStallLimit && holder->holding()) {
                    // Killed only (letGo reaps it), so the pid is not reused
                    // meanwhile.
                    ::kill(holder->pid(), SIGKILL);
                    stalled = true;
                    return;
                }
            }
        });
    }
    // The holder ends, and the kernel frees its lock.
    void letGo()
    {
        std::lock_guard<std::mutex> lock(watchdogMutex);
        holder->end();
    }
    // The operation (the case's, unless given), with what it printed and how
    // long (on the clock) it took.
    bool run(const std::function<bool()> &operation = {})
    {
        const qint64 started = now.load();
        testing::internal::CaptureStdout();
        const bool done = operation ? operation() : GetParam().operation();
        console = testing::internal::GetCapturedStdout();
        took = now.load() - started;
        return done;
    }
    std::string waitingLine(qint64 seconds) const
    {
        return "Waiting for the lock " + lockPath().toStdString() + ", held by process " +
               std::to_string(holder->pid()) + " (giving up after " + std::to_string(seconds) + " s)";
    }
    std::string gaveUpLine(qint64 seconds) const
    {
        return "Gave up waiting for the lock " + lockPath().toStdString() + " after " + std::to_string(seconds) +
               " s: process " + std::to_string(holder->pid()) + " still holds it";
    }
    int count(const std::string &text, const std::string &in) const
    {
        int n = 0;
        for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1))
            ++n;
        return n;
    }
    std::string log() const { return wholeLog().replace('\n', QByteArray()).toStdString(); }
    // How often the line is in the log, as the log wraps it (a blank at a
    // cut is dropped).
    int inLog(const std::string &line) const
    {
        return count(CLogger::wrapMessage(QString::fromStdString(line)).join(QString()).toStdString(), log());
    }

    std::atomic<qint64> now{1000000};
    std::function<void(qint64)> atEachSleep;
    std::unique_ptr<testsupport::HoldingChild> holder;
    std::string console;
    qint64 took = 0;
    std::thread watchdog;
    std::mutex watchdogMutex;
    std::condition_variable watchdogWake;
    bool testOver = false;
    bool stalled = false;
};

TEST_P(LockWaits, AFreeLockIsHadAtOnceAndNothingIsSaid)
{
    EXPECT_TRUE(run());
    EXPECT_EQ(took, 0);
    EXPECT_EQ(console, "");
    EXPECT_EQ(count("for the lock", log()), 0);
}

TEST_P(LockWaits, ACommandSaysItWaitsOnceAndGivesUpAfterAMinute)
{
    hold();
    EXPECT_FALSE(run()) << "the operation went through beside the holder";
    EXPECT_GE(took, 60000);
    EXPECT_LT(took, 61000);
    EXPECT_EQ(count(waitingLine(60), console), 1) << console;
    EXPECT_EQ(count(gaveUpLine(60), console), 1) << console;
    EXPECT_EQ(inLog(waitingLine(60)), 1) << log();
    EXPECT_EQ(inLog(gaveUpLine(60)), 1) << log();

    // Given up on, the lock is not waited for a minute again: the next
    // operation fails soon and says nothing new on the console.
    EXPECT_FALSE(run());
    EXPECT_LT(took, 1000);
    EXPECT_EQ(console, "");
    // Once had again, it is waited for as before.
    letGo();
    EXPECT_TRUE(run());
}

TEST_P(LockWaits, TheServiceGivesUpAfterHalfAMinuteAndPrintsNothing)
{
    CGlobal::setServiceMode(true);
    hold();
    EXPECT_FALSE(run());
    EXPECT_GE(took, 30000);
    EXPECT_LT(took, 31000);
    EXPECT_EQ(console, "");
    EXPECT_EQ(inLog(waitingLine(30)), 1) << log();
    EXPECT_EQ(inLog(gaveUpLine(30)), 1) << log();
}

TEST_P(LockWaits, AStopEndsTheWaitAtOnce)
{
    CGlobal::setServiceMode(true);
    hold();
    const qint64 stopAt = now.load() + 5000;
    atEachSleep = [stopAt](qint64 at) {
        if (at >= stopAt)
            CProcessSignals::noteStopSignal();
    };
    EXPECT_FALSE(run());
    EXPECT_GE(took, 5000);
    EXPECT_LT(took, 5200) << "the wait went on after the stop";
    EXPECT_EQ(inLog("Stopped waiting for the lock " + lockPath().toStdString() + ": the run is stopping"), 1)
        << log();
    EXPECT_EQ(count("Gave up", log()), 0);

    // The waits begun after the stop (the rest of the step under way, the
    // service's last writes) share a short grace, and then wait no more.
    EXPECT_FALSE(run());
    EXPECT_LE(took, 2100);
    EXPECT_FALSE(run());
    EXPECT_LE(took, 100);
    if (std::string(GetParam().name) != "RestToolLock")
        return;

    // The service's end alone (its ServiceState "Stopped") waits out the
    // holder's exchange, though the waits before it gave up on the lock;
    // once: past that bound the holder is held back, and the end's further
    // calls do not wait for it again.
    CNORVAAdapter adapter(QStringLiteral("/opt/pevra/bin"), true, true);
    const auto endCall = [&adapter] {
        const bool locked = adapter.lockToolLock() == 0;
        adapter.unlockToolLock();
        return locked;
    };
    const qint64 exchange = CNORVAAdapter::longestExchangeMs();
    adapter.setEndWrite(true);
    EXPECT_FALSE(run(endCall));
    EXPECT_GE(took, exchange);
    EXPECT_LT(took, exchange + 1000);
    EXPECT_EQ(inLog(gaveUpLine(exchange / 1000)), 1) << log();
    EXPECT_FALSE(run(endCall));
    EXPECT_LE(took, 100);
    EXPECT_FALSE(run()) << "a call besides the end's waited";
    EXPECT_LE(took, 100);
    // An end whose holder lets go within the bound gets the lock.
    adapter.setEndWrite(true);
    const qint64 releaseAt = now.load() + 100000;
    atEachSleep = [this, releaseAt](qint64 at) {
        if (at >= releaseAt && holder->holding())
            holder->end();
    };
    EXPECT_TRUE(run(endCall));
    EXPECT_GE(took, 100000);
    EXPECT_LT(took, exchange);
}

TEST_P(LockWaits, TheOperationGoesOnWhenTheHolderLetsGo)
{
    hold();
    const qint64 releaseAt = now.load() + 3000;
    atEachSleep = [this, releaseAt](qint64 at) {
        if (at >= releaseAt && holder->holding())
            letGo();
    };
    const int pid = holder->pid();
    EXPECT_TRUE(run());
    EXPECT_GE(took, 3000);
    EXPECT_LT(took, 4000);
    EXPECT_EQ(count("Waiting for the lock " + lockPath().toStdString() + ", held by process " + std::to_string(pid),
                    console),
              1)
        << console;
    EXPECT_EQ(count("Gave up", log()), 0);
}

INSTANTIATE_TEST_SUITE_P(Locks, LockWaits, ::testing::ValuesIn(lockCases()),
                         [](const ::testing::TestParamInfo<LockCase> &info) { return std::string(info.param.name); });

// The records' lock in a form no flock can be had on: the updates go on as
// before the lock, and the log says so once.
struct UnlockableCase
{
    const char *name;
    std::function<void(const QString &root, const QString &realLock)> plant;
};

void PrintTo(const UnlockableCase &unlockable, std::ostream *os)
{
    *os << unlockable.name;
}

class UnlockableRecordsLock : public SettingsStoreTest, public ::testing::WithParamInterface<UnlockableCase>
{
};

TEST_P(UnlockableRecordsLock, UpdatesGoOnAndTheLogSaysSoOnce)
{
    CLockWait::resetForTests();
    GetParam().plant(root.path(), root.real(QStringLiteral("/opt/pevra/vital/.records.lock")));
    for (int i = 0; i < 3; ++i) {
        const CRecordFileUpdate update;
        EXPECT_FALSE(update.failed());
        EXPECT_TRUE(writeProbe()) << i;
    }
    const QByteArray log = wholeLog().replace('\n', QByteArray());
    EXPECT_EQ(log.count("The records' update lock /opt/pevra/vital/.records.lock cannot be had"), 1) << log.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UnlockableRecordsLock,
    ::testing::Values(UnlockableCase{"ADirectory",
                                     [](const QString &, const QString &real) { ASSERT_TRUE(QDir().mkpath(real)); }},
                      UnlockableCase{"ALink",
                                     [](const QString &root, const QString &real) {
                                         const QString target = root + QStringLiteral("/elsewhere");
                                         ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                                                             QFile::encodeName(real).constData()),
                                                   0);
                                     }}),
    [](const ::testing::TestParamInfo<UnlockableCase> &info) { return std::string(info.param.name); });

} // namespace
