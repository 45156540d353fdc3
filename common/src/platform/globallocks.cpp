#include "platform/global.h"

#include "logger/log.h"
#include "platform/hostconstants.h"
#include "platform/platformconstants.h"
#include "platform/servicepidfile.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

const int ON_DEMAND_LOCK = 1;
const int SERVICE_INSTANCE = 0;

// The executable's directory and the two lock descriptors, one per kind;
// a descriptor stays open (and its lock held) until the process ends. The
// service instance lock is held apart from them: the service lets go of it
// when its pid file is gone.
struct LockState
{
    std::mutex mutex;
    QString executableDirectory;
    int onDemandDescriptor = -1;
    int serviceDescriptor = -1;
    int serviceInstanceDescriptor = -1;
};

LockState &lockState()
{
    static LockState state;
    return state;
}

// The stopping mark of the service lock's holder (see
// markServiceInstanceStopping): a descriptor on the lock file of its own (a
// second open, which holds no lock, so a mark never touches the lock and the
// lock's close never frees a descriptor number the signal handler may still
// write through) and the text, made when the lock is taken; the handler only
// reads them.
volatile std::sig_atomic_t stopMarkDescriptor = -1;
volatile std::sig_atomic_t stopMarkArmed = 0;
char stopMarkText[32];
volatile std::sig_atomic_t stopMarkLength = 0;

// Called with the lock just taken on descriptor: what a service before this
// one marked (a service killed at its end leaves its mark) is cleared, and
// this process's mark made ready.
void prepareStopMark(int descriptor, const QByteArray &realPath)
{
    stopMarkArmed = 0;
    if (::ftruncate(descriptor, 0) != 0)
        PEVRA_LOG(CLogger::Warn, QStringLiteral("The service lock file %1 could not be cleared (%2)")
                                     .arg(QString(SERVICE_INSTANCE_LOCK_FILE), qt_error_string(errno)));
    const int opened = ::open(realPath.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (opened < 0)
        return;
    if (stopMarkDescriptor < 0) {
        stopMarkDescriptor = opened;
    } else {
        // Taken again (a test's process): the number the handler knows now
        // names this lock file.
        const bool moved = ::dup3(opened, stopMarkDescriptor, O_CLOEXEC) >= 0;
        ::close(opened);
        if (!moved)
            return;
    }
    const int length = std::snprintf(stopMarkText, sizeof stopMarkText, "%s %lld\n",
                                     CServicePidFile::kStoppingMark, static_cast<long long>(::getpid()));
    if (length <= 0 || length >= static_cast<int>(sizeof stopMarkText))
        return;
    stopMarkLength = length;
    // The text is whole before a handler can see the mark armed.
    std::atomic_signal_fence(std::memory_order_release);
    stopMarkArmed = 1;
}

} // namespace

bool CGlobal::isInstallerRunning()
{
    return false;
}

bool CGlobal::isAnotherInstanceRunning(int kind, QString *lockFailure)
{
    if (lockFailure)
        lockFailure->clear();
    // One-shot commands run beside the service and beside one another; what
    // they must not share they lock where they need it (the stage, the
    // controller's REST tool).
    if (kind != SERVICE_INSTANCE)
        return false;
    std::lock_guard<std::mutex> lock(lockState().mutex);
    if (lockState().serviceInstanceDescriptor >= 0)
        return false;
    const QString path = SERVICE_INSTANCE_LOCK_FILE;
    // The file is never removed: were it unlinked and made again, a service
    // ending and one starting could each hold the lock of a file of this name.
    // The kernel's lock goes with the process however it ends (SIGKILL
    // included), so nothing stale can block the next start. Close-on-exec:
    // a child the service starts (a tool, an installer that restarts the
    // service) must not keep the root after the service has gone. A link
    // in its place is refused rather than followed.
    // Read and written: the holder marks its end in it (and clears a mark
    // left behind); nobody else writes it.
    const QByteArray realPath = QFile::encodeName(CSystemPath::resolve(path));
    const int descriptor = ::open(realPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        const int error = errno;
        if (lockFailure)
            *lockFailure = QStringLiteral("PEVRA service is not started: its lock file %1 could not be opened (%2)")
                               .arg(path, qt_error_string(error));
        return true;
    }
    if (flockUninterrupted(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error != EWOULDBLOCK && lockFailure)
            *lockFailure = QStringLiteral("PEVRA service is not started: its lock file %1 could not be locked (%2)")
                               .arg(path, qt_error_string(error));
        return true;
    }
    lockState().serviceInstanceDescriptor = descriptor;
    prepareStopMark(descriptor, realPath);
    return false;
}

void CGlobal::markServiceInstanceStopping()
{
    if (!stopMarkArmed)
        return;
    const int saved = errno;
    // The file was emptied when the lock was taken and only its holder
    // writes it: one write at its start, the same text each time.
    if (::pwrite(stopMarkDescriptor, stopMarkText, static_cast<size_t>(stopMarkLength), 0) < 0) {
    }
    errno = saved;
}

int CGlobal::flockUninterrupted(int descriptor, int operation)
{
    int result;
    do
        result = ::flock(descriptor, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

void CGlobal::releaseServiceInstanceLock()
{
    std::lock_guard<std::mutex> lock(lockState().mutex);
    // A stop signal after this marks nothing: the file may be the next
    // service's by then.
    stopMarkArmed = 0;
    if (lockState().serviceInstanceDescriptor >= 0)
        ::close(lockState().serviceInstanceDescriptor);
    lockState().serviceInstanceDescriptor = -1;
}

int CGlobal::releaseLockFileForConcurrency(int)
{
    return 0;
}

void CGlobal::setExecutableDirectory(const QString &path)
{
    std::lock_guard<std::mutex> lock(lockState().mutex);
    lockState().executableDirectory = path;
}

QString CGlobal::executableDirectory()
{
    std::lock_guard<std::mutex> lock(lockState().mutex);
    return lockState().executableDirectory;
}

int CGlobal::lockFileForConcurrency(int kind)
{
    PEVRA_LOG(CLogger::Info, QStringLiteral("In lockFileForConcurrency\n"));
    const bool onDemand = kind == ON_DEMAND_LOCK;
    const QString executable = executableDirectory();
    QDir parent(executable);
    if (executable.isEmpty() || !parent.cdUp()) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to get temp path"));
        return 1;
    }
    const QString path = parent.filePath(onDemand ? ON_DEMAND_LOCK_FILE : SERVICE_LOCK_FILE);
    PEVRA_LOG(CLogger::Info, QStringLiteral("lockFile = [%1]").arg(path));
    if (onDemand)
        PEVRA_LOG(CLogger::Info, QStringLiteral("Inside the Ondemand lock attempt"));

    std::lock_guard<std::mutex> lock(lockState().mutex);
    int &slot = onDemand ? lockState().onDemandDescriptor : lockState().serviceDescriptor;
    // A second call must not open the file again: closing either descriptor
    // later would drop the process's lock on it.
    if (slot < 0) {
        slot = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0700);
        if (slot < 0) {
            PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to create %1 file").arg(path));
            return 1;
        }
    }
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(slot, F_SETLK, &whole) != 0) {
        PEVRA_LOG(CLogger::Error, (onDemand ? QStringLiteral("Could not lock ondemand lock file=%1")
                                            : QStringLiteral("Could not lock service lock file=%1"))
                                      .arg(path));
        return 1;
    }
    PEVRA_LOG(CLogger::Info, (onDemand ? QStringLiteral("Locked the on demand file lock=%1")
                                       : QStringLiteral("Locked the service file lock=%1"))
                                 .arg(path));
    return 0;
}
