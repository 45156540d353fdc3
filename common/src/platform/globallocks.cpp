#include "platform/global.h"

#include "logger/log.h"
#include "platform/hostconstants.h"

#include <QDir>

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

const int ON_DEMAND_LOCK = 1;

// The executable's directory and the two lock descriptors, one per kind;
// a descriptor stays open (and its lock held) until the process ends.
struct LockState
{
    std::mutex mutex;
    QString executableDirectory;
    int onDemandDescriptor = -1;
    int serviceDescriptor = -1;
};

LockState &lockState()
{
    static LockState state;
    return state;
}

} // namespace

bool CGlobal::isInstallerRunning()
{
    return false;
}

bool CGlobal::isAnotherInstanceRunning(int)
{
    return false;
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
