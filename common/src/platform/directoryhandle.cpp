#include "platform/directoryhandle.h"

#include "logger/log.h"
#include "platform/systempath.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr int DIRECTORY_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

CDirectoryHandle::Kind kindOfMode(mode_t mode)
{
    if (S_ISLNK(mode))
        return CDirectoryHandle::Link;
    if (S_ISDIR(mode))
        return CDirectoryHandle::Directory;
    if (S_ISREG(mode))
        return CDirectoryHandle::File;
    return CDirectoryHandle::Other;
}

bool byNameIgnoringCase(const CDirectoryHandle::Entry &a, const CDirectoryHandle::Entry &b)
{
    const int c = a.name.compare(b.name, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.name < b.name;
}

bool realFileSystem(int descriptor, CDirectoryHandle::FileSystem &fileSystem)
{
    struct statx info;
    if (::statx(descriptor, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_MNT_ID, &info) == 0) {
        fileSystem.device = makedev(info.stx_dev_major, info.stx_dev_minor);
        fileSystem.mount = (info.stx_mask & STATX_MNT_ID) ? info.stx_mnt_id : 0;
        return true;
    }
    struct stat plain;
    if (::fstat(descriptor, &plain) != 0)
        return false;
    fileSystem.device = plain.st_dev;
    fileSystem.mount = 0;
    return true;
}

struct ProbeSlot
{
    std::mutex mutex;
    CDirectoryHandle::FileSystemProbe probe;
};

ProbeSlot &probeSlot()
{
    static ProbeSlot slot;
    return slot;
}

bool probeFileSystem(int descriptor, CDirectoryHandle::FileSystem &fileSystem)
{
    CDirectoryHandle::FileSystemProbe probe;
    {
        std::lock_guard<std::mutex> guard(probeSlot().mutex);
        probe = probeSlot().probe;
    }
    return probe ? probe(descriptor, fileSystem) : realFileSystem(descriptor, fileSystem);
}

} // namespace

CDirectoryHandle::~CDirectoryHandle()
{
    close();
}

CDirectoryHandle::CDirectoryHandle(CDirectoryHandle &&other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path))
{
    other.m_fd = -1;
    other.m_path.clear();
}

CDirectoryHandle &CDirectoryHandle::operator=(CDirectoryHandle &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
        other.m_path.clear();
    }
    return *this;
}

void CDirectoryHandle::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

void CDirectoryHandle::setFileSystemProbe(FileSystemProbe probe)
{
    std::lock_guard<std::mutex> guard(probeSlot().mutex);
    probeSlot().probe = std::move(probe);
}

bool CDirectoryHandle::mayEnterForRemoval(const CDirectoryHandle &child) const
{
    // Compared at every level, against the parent: whatever is mounted
    // below a directory of ours (a user's bind mount, a datastore) belongs
    // to someone else, and is neither entered nor emptied.
    FileSystem parentSystem;
    FileSystem childSystem;
    const bool known = probeFileSystem(m_fd, parentSystem) && probeFileSystem(child.m_fd, childSystem);
    const bool same = known && parentSystem.device == childSystem.device &&
                      (parentSystem.mount == 0 || childSystem.mount == 0 || parentSystem.mount == childSystem.mount);
    if (!same)
        PEVRA_LOG(CLogger::Error, QStringLiteral("Refusing to remove %1: it lies on another file system (a mount "
                                                 "point); nothing on it is removed")
                                      .arg(CSystemPath::systemPathOf(child.m_path)));
    return same;
}

QByteArray CDirectoryHandle::encodeName(const QString &name)
{
    return QFile::encodeName(name);
}

bool CDirectoryHandle::open(const QString &realPath, bool followLink)
{
    close();
    if (realPath.isEmpty())
        return false;
    m_fd = ::open(encodeName(realPath).constData(), DIRECTORY_OPEN_FLAGS | (followLink ? 0 : O_NOFOLLOW));
    if (m_fd >= 0)
        m_path = realPath;
    return m_fd >= 0;
}

bool CDirectoryHandle::openChild(const CDirectoryHandle &parent, const QString &name)
{
    return openChild(parent, encodeName(name));
}

bool CDirectoryHandle::openChild(const CDirectoryHandle &parent, const QByteArray &encodedName)
{
    close();
    if (!parent.isOpen() || encodedName.isEmpty() || encodedName.contains('/') || encodedName.contains('\0'))
        return false;
    m_fd = ::openat(parent.m_fd, encodedName.constData(), DIRECTORY_OPEN_FLAGS | O_NOFOLLOW);
    if (m_fd >= 0)
        m_path = parent.m_path + QLatin1Char('/') + QFile::decodeName(encodedName);
    return m_fd >= 0;
}

QList<CDirectoryHandle::Entry> CDirectoryHandle::entries(bool withDotEntries) const
{
    QList<Entry> result;
    if (!isOpen())
        return result;
    // The stream owns its descriptor, so it gets a copy; the copy shares the
    // read position, hence the rewind.
    const int copy = ::dup(m_fd);
    if (copy < 0)
        return result;
    DIR *stream = ::fdopendir(copy);
    if (!stream) {
        ::close(copy);
        return result;
    }
    ::rewinddir(stream);
    while (const dirent *entry = ::readdir(stream)) {
        const QString name = QFile::decodeName(entry->d_name);
        const bool dot = name == QLatin1String(".") || name == QLatin1String("..");
        if (dot && !withDotEntries)
            continue;
        struct stat info;
        if (::fstatat(m_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since the listing
        result.append(Entry{name, kindOfMode(info.st_mode), static_cast<qint64>(info.st_size), QByteArray(entry->d_name)});
    }
    ::closedir(stream);
    std::sort(result.begin(), result.end(), byNameIgnoringCase);
    return result;
}

CDirectoryHandle::Kind CDirectoryHandle::kindOf(const QString &name) const
{
    struct stat info;
    if (!isOpen() || ::fstatat(m_fd, encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Missing;
    return kindOfMode(info.st_mode);
}

bool CDirectoryHandle::removeEntry(const QString &name, bool directory) const
{
    return removeEntry(encodeName(name), directory);
}

bool CDirectoryHandle::removeEntry(const QByteArray &encodedName, bool directory) const
{
    return isOpen() && !encodedName.contains('\0')
           && ::unlinkat(m_fd, encodedName.constData(), directory ? AT_REMOVEDIR : 0) == 0;
}

bool CDirectoryHandle::makeChildDirectory(const QString &name) const
{
    return isOpen() && ::mkdirat(m_fd, encodeName(name).constData(), 0777) == 0;
}

bool CDirectoryHandle::removeAllEntries(int depth) const
{
    if (!isOpen() || depth >= MaximumDepth)
        return false;
    const QList<Entry> list = entries();
    for (const Entry &entry : list) {
        if (entry.kind == Directory) {
            CDirectoryHandle child;
            if (!child.openChild(*this, entry.encodedName) || !mayEnterForRemoval(child) ||
                !child.removeAllEntries(depth + 1))
                return false;
        }
        if (!removeEntry(entry.encodedName, entry.kind == Directory))
            return false;
    }
    return true;
}

bool CDirectoryHandle::removeVisibleEntries(int depth) const
{
    if (!isOpen() || depth >= MaximumDepth)
        return false;
    const QList<Entry> list = entries();
    for (const Entry &entry : list) {
        if (entry.kind != Directory && !isHidden(entry.name) && !removeEntry(entry.encodedName, false))
            return false;
    }
    for (const Entry &entry : list) {
        if (entry.kind != Directory || isHidden(entry.name))
            continue;
        CDirectoryHandle child;
        if (!child.openChild(*this, entry.encodedName) || !mayEnterForRemoval(child) ||
            !child.removeVisibleEntries(depth + 1) || !removeEntry(entry.encodedName, true))
            return false;
    }
    return true;
}

CDirectoryHandle::Kind CDirectoryHandle::kindOfPath(const QString &realPath)
{
    struct stat info;
    if (realPath.isEmpty() || ::lstat(encodeName(realPath).constData(), &info) != 0)
        return Missing;
    return kindOfMode(info.st_mode);
}

bool CDirectoryHandle::isHidden(const QString &name)
{
    return name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String("..");
}
