#include "platform/lockwait.h"

#include "logger/log.h"
#include "platform/clock.h"
#include "platform/global.h"
#include "platform/processsignals.h"
#include "platform/servicepidfile.h"
#include "platform/systempath.h"
#include "platform/workwait.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

// A lock another run takes for milliseconds is had within the first slices
// and nothing is said; a wait past the moment is worth a line.
constexpr qint64 kSliceMs = 50;
constexpr qint64 kMomentMs = 1000;
constexpr qint64 kCommandBoundMs = 60000;
constexpr qint64 kServiceBoundMs = 30000;
// Once given up on, a lock is waited for this long until it is had again.
constexpr qint64 kAfterGivingUpMs = 250;
// The waits that begin after a stop (the service's last writes) share this.
constexpr qint64 kAfterStopMs = 2000;

// When a wait first saw the stop; empty: no stop seen.
std::mutex stopMutex;
std::optional<CWorkWait> stopSeen;

struct LockHistory
{
    bool gaveUp = false;
    // When the last line about this lock was said; -1: none yet.
    qint64 saidAt = -1;
    bool unavailableSaid = false;
};

struct Histories
{
    std::mutex mutex;
    QHash<QString, LockHistory> byPath;
};

Histories &histories()
{
    static Histories state;
    return state;
}

LockHistory historyOf(const QString &path)
{
    std::lock_guard<std::mutex> lock(histories().mutex);
    return histories().byPath.value(path);
}

void keepHistory(const QString &path, const LockHistory &history)
{
    std::lock_guard<std::mutex> lock(histories().mutex);
    histories().byPath.insert(path, history);
}

void say(CLogger::Level level, const QString &line)
{
    PEVRA_LOG(level, line);
    if (!CGlobal::isServiceMode())
        CGlobal::printToConsole(line, true);
}

QString holderText(qint64 holder)
{
    return holder > 0 ? QStringLiteral("process %1").arg(holder) : QStringLiteral("another run");
}

qint64 seconds(qint64 ms)
{
    return (ms + 999) / 1000;
}

// Whether a stop ends this wait now. A wait under way when the stop comes
// ends at once; one begun after it may take what is left of the grace.
bool stopEnds(bool stopBeforeWait)
{
    std::lock_guard<std::mutex> lock(stopMutex);
    if (!CProcessSignals::stopSignalled()) {
        stopSeen.reset();
        return false;
    }
    if (!stopSeen)
        stopSeen.emplace(kAfterStopMs);
    return !stopBeforeWait || stopSeen->passed(kAfterStopMs);
}

// The holder is another process doing real work: each length keeps
// CWorkWait's real floor under a scaled clock, as the controller library's
// peer waits do. That floor is a moment of real time, which a holder held
// back (a run stopped by Ctrl-Z, the case the bound is for) never ends; a
// holder at work on a loaded host (the service's few controller exchanges
// under the request state's lock) may well need longer, so past the floor
// the wait takes the length in real time too unless the holder is seen
// stopped. A holder the table does not name (a look that missed its line,
// or an ended holder whose lock the kernel has yet to let go) is no holder
// seen stopped. At scale 1 the two lengths are one.
constexpr qint64 kHolderLookMs = 100;

struct HolderLooks
{
    // Real milliseconds (CClock::workNowMs) of the last look; -1: none yet.
    qint64 lookedAt = -1;
    bool stopped = false;
};

// Looked at ten times a second, not at every slice of the wait.
bool holderSeenStopped(int descriptor, HolderLooks &looks)
{
    const qint64 now = CClock::workNowMs();
    if (looks.lookedAt < 0 || now - looks.lookedAt >= kHolderLookMs) {
        looks.lookedAt = now;
        looks.stopped = CServicePidFile::processStopped(CLockWait::holderOf(descriptor));
    }
    return looks.stopped;
}

} // namespace

qint64 CLockWait::boundMs()
{
    return CGlobal::isServiceMode() ? kServiceBoundMs : kCommandBoundMs;
}

qint64 CLockWait::holderOf(int descriptor)
{
    struct stat held;
    if (::fstat(descriptor, &held) != 0)
        return 0;
    return std::max<qint64>(CServicePidFile::flockHolderOf(held.st_dev, held.st_ino), 0);
}

CLockWait::Outcome CLockWait::lock(int descriptor, int operation, const QString &lockPath, qint64 afterStopMs)
{
    const bool stopBeforeWait = CProcessSignals::stopSignalled();
    // A last write after the stop whose holder's work is bounded waits for
    // that work, whatever an earlier wait gave up on.
    const bool waitsOutTheHolder = stopBeforeWait && afterStopMs >= 0;
    LockHistory history = historyOf(lockPath);
    const qint64 bound = waitsOutTheHolder ? afterStopMs : history.gaveUp ? kAfterGivingUpMs : boundMs();
    const CWorkWait started(bound);
    // The same length in real time as well, for a holder at work.
    const CWorkWait whole(bound, bound);
    bool said = false;
    HolderLooks looks;
    for (;;) {
        if (CGlobal::flockUninterrupted(descriptor, operation | LOCK_NB) == 0) {
            if (history.gaveUp || said) {
                history.gaveUp = false;
                keepHistory(lockPath, history);
            }
            return Locked;
        }
        if (errno != EWOULDBLOCK)
            return Failed;
        if (!waitsOutTheHolder && stopEnds(stopBeforeWait)) {
            PEVRA_LOG(CLogger::Info, QStringLiteral("Stopped waiting for the lock %1: the run is stopping").arg(lockPath));
            return Stopped;
        }
        if (started.passed(bound) && (whole.passed() || holderSeenStopped(descriptor, looks)))
            break;
        if (!said && started.passed(kMomentMs)) {
            said = true;
            say(CLogger::Warn, QStringLiteral("Waiting for the lock %1, held by %2 (giving up after %3 s)")
                                   .arg(lockPath, holderText(holderOf(descriptor)))
                                   .arg(seconds(bound)));
        }
        CClock::sleepMs(kSliceMs);
    }
    const qint64 now = CClock::nowMs();
    const qint64 holder = holderOf(descriptor);
    if (!history.gaveUp || waitsOutTheHolder) {
        say(CLogger::Error, QStringLiteral("Gave up waiting for the lock %1 after %2 s: %3 still holds it")
                                .arg(lockPath)
                                .arg(seconds(bound))
                                .arg(holderText(holder)));
        history.saidAt = now;
    } else if (history.saidAt < 0 || now - history.saidAt >= boundMs()) {
        // Once a bound, not at every update the holder keeps failing.
        PEVRA_LOG(CLogger::Error, QStringLiteral("The lock %1 is still held by %2; not waiting for it again")
                                      .arg(lockPath, holderText(holder)));
        history.saidAt = now;
    }
    history.gaveUp = true;
    keepHistory(lockPath, history);
    return GaveUp;
}

void CLockWait::sayUnavailableOnce(const QString &lockPath, const QString &line)
{
    {
        std::lock_guard<std::mutex> lock(histories().mutex);
        LockHistory &history = histories().byPath[lockPath];
        if (history.unavailableSaid)
            return;
        history.unavailableSaid = true;
    }
    PEVRA_LOG(CLogger::Warn, line);
}

bool CLockWait::lockRealPath(int descriptor, const char *realPath)
{
    return lock(descriptor, LOCK_EX, CSystemPath::systemPathOf(QFile::decodeName(realPath))) == Locked;
}

void CLockWait::resetForTests()
{
    {
        std::lock_guard<std::mutex> lock(histories().mutex);
        histories().byPath.clear();
    }
    std::lock_guard<std::mutex> lock(stopMutex);
    stopSeen.reset();
}
