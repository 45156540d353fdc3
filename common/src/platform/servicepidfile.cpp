#include "platform/servicepidfile.h"

#include "platform/global.h"
#include "platform/platformconstants.h"
#include "platform/systempath.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The kernel's own table, not a file of the host's tree: the root prefix
// does not move it.
const char kLockTable[] = "/proc/locks";

// The kernel hands the table out a page per read and starts each read again
// by line number, so a lock that comes or goes between two reads shifts the
// lines: a line is then skipped (or shown twice), never made up. A line seen
// is a lock that was held, so a match ends the look; no match is believed
// once two whole reads agree (a quiet table) or after this many reads of a
// table that keeps changing: each read misses a line only now and then
// (one read in twenty to seventy, measured beside six processes taking and
// dropping 60 locks each), and the tries miss it together practically never.
const int kTableReads = 12;

enum class Holding { Holds, DoesNot, CannotTell };

// A whole file of the kernel's, read to its end (its size shows as 0).
bool readWhole(const QByteArray &path, QByteArray &text)
{
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    text.clear();
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<int>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        ::close(descriptor);
        return got == 0;
    }
}

// Whether the process holds an flock on the file of that device and inode
// through one of its own descriptors: the descriptors' stat agrees with the
// file's on every file system (the kernel's table names a btrfs subvolume's
// file by the file system's device), and the descriptor's fdinfo lists the
// locks held through it (no waiters). CannotTell where its descriptors
// cannot be read (another user's process).
Holding holdsThroughDescriptors(qint64 pid, dev_t device, ino_t inode)
{
    const QByteArray directory = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *descriptors = ::opendir(directory.constData());
    if (!descriptors)
        return errno == ENOENT || errno == ESRCH ? Holding::DoesNot : Holding::CannotTell;
    Holding result = Holding::DoesNot;
    while (const dirent *entry = ::readdir(descriptors)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        struct stat file;
        if (::stat((directory + '/' + name).constData(), &file) != 0 || file.st_dev != device ||
            file.st_ino != inode)
            continue;
        QByteArray info;
        if (!readWhole("/proc/" + QByteArray::number(pid) + "/fdinfo/" + name, info))
            continue;
        if (!CServicePidFile::heldFlocks(info).isEmpty()) {
            result = Holding::Holds;
            break;
        }
    }
    ::closedir(descriptors);
    return result;
}

// The holder the table's text names for the file, 0 for none. A line of
// another device with the file's inode is a btrfs subvolume's file (or
// another file of that number): its pid is taken only once its own
// descriptors show it holds the file.
qint64 holderInTable(const QByteArray &table, dev_t device, ino_t inode)
{
    const QByteArray file = QByteArray::number(major(device), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(device), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(static_cast<qulonglong>(inode));
    const QByteArray sameInode = ':' + QByteArray::number(static_cast<qulonglong>(inode));
    for (const CServicePidFile::Flock &lock : CServicePidFile::heldFlocks(table)) {
        if (lock.pid <= 0)
            continue;
        if (lock.file == file)
            return lock.pid;
        if (lock.file.endsWith(sameInode) && holdsThroughDescriptors(lock.pid, device, inode) == Holding::Holds)
            return lock.pid;
    }
    return 0;
}

} // namespace

QList<CServicePidFile::Flock> CServicePidFile::heldFlocks(const QByteArray &text)
{
    QList<Flock> held;
    for (const QByteArray &line : text.split('\n')) {
        QList<QByteArray> fields;
        for (const QByteArray &field : line.simplified().split(' '))
            if (!field.isEmpty())
                fields.append(field);
        if (!fields.isEmpty() && fields.first() == "lock:")
            fields.removeFirst();
        // A waiter's line has "->" where the type stands.
        if (fields.size() < 6 || fields.at(1) != "FLOCK")
            continue;
        bool ok = false;
        const qint64 pid = fields.at(4).toLongLong(&ok);
        held.append({ok && pid > 0 ? pid : 0, fields.at(5)});
    }
    return held;
}

qint64 CServicePidFile::flockHolder(const QString &realPath, qint64 named)
{
    struct stat status = {};
    // No lock file: no service ever held it. One that cannot be looked at
    // cannot be told in the table.
    if (::stat(QFile::encodeName(realPath).constData(), &status) != 0)
        return errno == ENOENT && QFileInfo::exists(QString::fromLatin1(kLockTable)) ? 0 : -1;
    // The named process's own descriptors tell for sure; only where they
    // cannot be read, or it holds nothing (a holder it is not), the table.
    if (named > 0 && holdsThroughDescriptors(named, status.st_dev, status.st_ino) == Holding::Holds)
        return named;
    return flockHolderOf(status.st_dev, status.st_ino);
}

qint64 CServicePidFile::flockHolderOf(dev_t device, ino_t inode)
{
    const QByteArray table(kLockTable);
    QByteArray previous;
    QByteArray text;
    for (int read = 0; read < kTableReads; ++read) {
        if (!readWhole(table, text))
            return -1;
        if (const qint64 holder = holderInTable(text, device, inode))
            return holder;
        if (read > 0 && text == previous)
            break;
        previous.swap(text);
    }
    return 0;
}

bool CServicePidFile::processStopped(qint64 pid)
{
    QByteArray text;
    if (pid <= 0 || !readWhole("/proc/" + QByteArray::number(pid) + "/stat", text))
        return false;
    // "pid (comm) state ...": the name may hold anything, a ')' too, so the
    // state is the field after the last one.
    const int end = text.lastIndexOf(')');
    if (end < 0 || text.size() < end + 3 || text.at(end + 1) != ' ')
        return false;
    const char state = text.at(end + 2);
    return state == 'T' || state == 't';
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
    const qint64 holder = flockHolder(lockFile, pidFile ? named : 0);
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
