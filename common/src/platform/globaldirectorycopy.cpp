#include "platform/global.h"

#include "logger/log.h"
#include "platform/clock.h"
#include "platform/directoryhandle.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int COPY_ATTEMPTS = 3;
constexpr int TIMEOUT_CHECK_INTERVAL = 10;
constexpr qint64 TIMER_NOT_STARTED = -1;

std::atomic<qint64> &stagingTimerStart()
{
    static std::atomic<qint64> start{TIMER_NOT_STARTED};
    return start;
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // The close result counts: a full disk may only show there.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool copyBytes(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

// One attempt: the source is opened without following a link and must be a
// plain file; the target is created new (O_EXCL), so an existing file or a
// link of that name makes the attempt fail instead of being written
// through. The copy gets the source's permission bits; a half-written
// target is removed so the next attempt starts clean.
bool copyFileOnce(const CDirectoryHandle &source, const CDirectoryHandle &target,
                  const QByteArray &name, bool makeExecutable)
{
    FileDescriptor in(::openat(source.descriptor(), name.constData(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!in.valid() || ::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    mode_t mode = info.st_mode & 0777;
    if (makeExecutable)
        mode |= S_IXUSR;
    FileDescriptor out(::openat(target.descriptor(), name.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return false;
    bool ok = copyBytes(in.get(), out.get()) && ::fchmod(out.get(), mode) == 0;
    ok = out.close() && ok;
    if (!ok)
        ::unlinkat(target.descriptor(), name.constData(), 0);
    return ok;
}

struct CopyRun
{
    CNameFilters filters;
    bool recursive;
    bool makeExecutable;
    bool removeSource;

    bool copyFile(const CDirectoryHandle &source, const CDirectoryHandle &target,
                  const QString &sourcePath, const QString &name) const;
    bool copyTree(const CDirectoryHandle &source, const CDirectoryHandle &target, const QString &sourcePath,
                  const QStringList &exclusionList, int timeoutMs, int depth) const;
    bool copySubDirectory(const CDirectoryHandle &source, const CDirectoryHandle &target,
                          const QString &sourcePath, const QString &name, int depth) const;
};

// Counts handled entries; on every tenth it logs the time spent and tells
// whether the time-out has passed.
class TimeoutCheck
{
public:
    explicit TimeoutCheck(int timeoutMs) : m_timeoutMs(timeoutMs) {}
    bool expiredAfterOneMore()
    {
        if (m_timeoutMs <= 0 || ++m_count < TIMEOUT_CHECK_INTERVAL)
            return false;
        m_count = 0;
        const qint64 elapsed = CGlobal::stagingTimerElapsedMs();
        PEVRA_LOG(CLogger::Info, QStringLiteral("Count  =%1 Time elapsed = %2, TimeOut = %3")
                                     .arg(TIMEOUT_CHECK_INTERVAL)
                                     .arg(elapsed)
                                     .arg(m_timeoutMs));
        return elapsed > m_timeoutMs;
    }

private:
    int m_timeoutMs;
    int m_count = 0;
};

bool CopyRun::copyFile(const CDirectoryHandle &source, const CDirectoryHandle &target,
                       const QString &sourcePath, const QString &name) const
{
    const QString sourceFile = sourcePath + QLatin1Char('/') + name;
    PEVRA_LOG(CLogger::Info, QStringLiteral("copying file: %1").arg(sourceFile));
    const QByteArray encoded = CDirectoryHandle::encodeName(name);
    for (int attempt = 0; attempt < COPY_ATTEMPTS; ++attempt) {
        if (copyFileOnce(source, target, encoded, makeExecutable)) {
            PEVRA_LOG(CLogger::Info, QStringLiteral("file succesfully copied"));
            if (removeSource)
                ::unlinkat(source.descriptor(), encoded.constData(), 0);
            return true;
        }
        PEVRA_LOG(CLogger::Info, QStringLiteral("File : %1 copy failed. Retrying the operation").arg(sourceFile));
    }
    return false;
}

bool CopyRun::copySubDirectory(const CDirectoryHandle &source, const CDirectoryHandle &target,
                               const QString &sourcePath, const QString &name, int depth) const
{
    CDirectoryHandle sourceChild;
    if (!sourceChild.openChild(source, name))
        return false;
    // The target side is never entered through a link either: a link in its
    // place fails this sub-directory.
    if (target.kindOf(name) == CDirectoryHandle::Missing && !target.makeChildDirectory(name))
        return false;
    CDirectoryHandle targetChild;
    if (!targetChild.openChild(target, name))
        return false;
    return copyTree(sourceChild, targetChild, sourcePath + QLatin1Char('/') + name, QStringList(), 0, depth + 1);
}

bool CopyRun::copyTree(const CDirectoryHandle &source, const CDirectoryHandle &target, const QString &sourcePath,
                       const QStringList &exclusionList, int timeoutMs, int depth) const
{
    if (depth >= CDirectoryHandle::MaximumDepth)
        return false;
    const QList<CDirectoryHandle::Entry> entries = source.entries();
    bool status = true;

    TimeoutCheck fileCheck(timeoutMs);
    for (const CDirectoryHandle::Entry &entry : entries) {
        if (CDirectoryHandle::isHidden(entry.name) || !filters.matches(entry.name))
            continue;
        if (entry.kind == CDirectoryHandle::Link) {
            PEVRA_LOG(CLogger::Info, QStringLiteral("%1/%2 is a symbolic link. Not copying it").arg(sourcePath, entry.name));
            continue;
        }
        if (entry.kind != CDirectoryHandle::File)
            continue;
        if (exclusionList.contains(entry.name, Qt::CaseInsensitive)) {
            PEVRA_LOG(CLogger::Info, QStringLiteral("File %1 present in exclusion List. Not copying it").arg(entry.name));
            status = true;
        } else {
            status = copyFile(source, target, sourcePath, entry.name);
            if (!status)
                return false;
        }
        if (fileCheck.expiredAfterOneMore())
            return status;
    }

    if (!recursive)
        return status;
    TimeoutCheck directoryCheck(timeoutMs);
    for (const CDirectoryHandle::Entry &entry : entries) {
        if (entry.kind != CDirectoryHandle::Directory || CDirectoryHandle::isHidden(entry.name))
            continue;
        status = copySubDirectory(source, target, sourcePath, entry.name, depth);
        if (!status)
            return false;
        if (directoryCheck.expiredAfterOneMore())
            return status;
    }
    return status;
}

} // namespace

void CGlobal::restartStagingTimer()
{
    // The stage's two hours are for real work: a scaled test clock must not
    // shorten them.
    stagingTimerStart() = CClock::workNowMs();
}

qint64 CGlobal::stagingTimerElapsedMs()
{
    const qint64 start = stagingTimerStart();
    return start == TIMER_NOT_STARTED ? 0 : CClock::workNowMs() - start;
}

void CGlobal::resetStagingTimer()
{
    stagingTimerStart() = TIMER_NOT_STARTED;
}

bool CGlobal::copyDirectory(const QString &sourceDirectory, const QString &targetDirectory,
                            const QStringList &nameFilters, bool recursive, bool makeExecutable,
                            bool removeSource, const QStringList &exclusionList, int timeoutMs)
{
    // The two top directories are the caller's choice and may be reached
    // through links (a datastore name, a mount path); nothing below them is.
    CDirectoryHandle source;
    if (!source.open(CSystemPath::resolve(sourceDirectory), true))
        return false;
    const QString targetReal = CSystemPath::resolve(targetDirectory);
    if (!QDir(targetReal).exists() && !QDir().mkdir(targetReal))
        return false;
    CDirectoryHandle target;
    if (!target.open(targetReal, true))
        return false;
    const CopyRun run{CNameFilters(nameFilters), recursive, makeExecutable, removeSource};
    return run.copyTree(source, target, QDir::cleanPath(sourceDirectory), exclusionList, timeoutMs, 0);
}
