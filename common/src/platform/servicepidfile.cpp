#include "platform/servicepidfile.h"

#include "platform/global.h"
#include "platform/platformconstants.h"
#include "platform/systempath.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The kernel's own table, not a file of the host's tree: the root prefix
// does not move it.
const char kLockTable[] = "/proc/locks";

} // namespace

qint64 CServicePidFile::flockHolder(const QString &realPath)
{
    struct stat status = {};
    // No lock file: no service ever held it. One that cannot be looked at
    // cannot be told in the table.
    if (::stat(QFile::encodeName(realPath).constData(), &status) != 0)
        return errno == ENOENT && QFileInfo::exists(QString::fromLatin1(kLockTable)) ? 0 : -1;
    return flockHolderOf(status.st_dev, status.st_ino);
}

qint64 CServicePidFile::flockHolderOf(dev_t device, ino_t inode)
{
    QFile table(QString::fromLatin1(kLockTable));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // A line names its file as MAJOR:MINOR:INODE, the device in hex.
    const QString file = QString::asprintf("%02x:%02x:%llu", major(device), minor(device),
                                           static_cast<unsigned long long>(inode));
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF"; a waiter's line
    // has "->" where the type stands.
    // Read to its end: the table's size shows as 0, so atEnd() would stop
    // at once.
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QStringList fields = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() >= 6 && fields.at(1) == QLatin1String("FLOCK") && fields.at(5) == file) {
            bool ok = false;
            const qint64 pid = fields.at(4).toLongLong(&ok);
            if (ok && pid > 0)
                return pid;
        }
    }
    return 0;
}

bool CServicePidFile::stoppingMarked(const QString &realPath, qint64 holder)
{
    // Not followed, and never waited on: the holder opened it so.
    const int descriptor =
        ::open(QFile::encodeName(realPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    char text[64];
    const ssize_t length = ::pread(descriptor, text, sizeof text, 0);
    ::close(descriptor);
    if (length <= 0)
        return false;
    const QByteArray mark = QByteArray(kStoppingMark) + ' ' + QByteArray::number(holder) + '\n';
    return QByteArray(text, static_cast<int>(length)) == mark;
}

CServicePidFile::State CServicePidFile::state(qint64 *processId)
{
    int named = 0;
    const bool pidFile = CGlobal::readLinuxServicePidFromFile(named);
    const QString lockFile = CSystemPath::resolve(SERVICE_INSTANCE_LOCK_FILE);
    const qint64 holder = flockHolder(lockFile);
    qint64 shown = pidFile ? named : 0;
    State result = pidFile ? Stale : Absent;
    if (holder < 0) {
        result = Unknown;
    } else if (holder > 0) {
        shown = holder;
        if (stoppingMarked(lockFile, holder))
            result = Stopping;
        else
            result = pidFile && named == holder ? Running : Held;
    }
    if (processId)
        *processId = shown;
    return result;
}

bool CServicePidFile::serviceRuns()
{
    return serviceRuns(state());
}

bool CServicePidFile::serviceRuns(State now)
{
    if (now == Unknown)
        return QFileInfo::exists(CSystemPath::resolve(SERVICE_PID_FILE));
    return now == Running;
}
