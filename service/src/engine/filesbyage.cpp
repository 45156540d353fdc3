#include "engine/filesbyage.h"

#include "platform/directoryhandle.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QDateTime modifiedAt(const struct stat &info)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(info.st_mtim.tv_sec) * 1000
                                          + info.st_mtim.tv_nsec / 1000000);
}

} // namespace

QList<CFilesByAge::Entry> CFilesByAge::newestFirst(const QString &directory, const QStringList &patterns)
{
    QList<Entry> files;
    CDirectoryHandle handle;
    if (!handle.open(CSystemPath::resolve(directory), true))
        return files;
    const CNameFilters filters(patterns);
    for (const CDirectoryHandle::Entry &entry : handle.entries()) {
        if (entry.kind != CDirectoryHandle::File || !filters.matches(entry.name))
            continue;
        struct stat info;
        if (::fstatat(handle.descriptor(), entry.encodedName.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        files.append({entry.name, directory + QLatin1Char('/') + entry.name, modifiedAt(info)});
    }
    std::sort(files.begin(), files.end(), [](const Entry &a, const Entry &b) {
        return a.modified != b.modified ? a.modified > b.modified : a.name < b.name;
    });
    return files;
}

bool CFilesByAge::modificationTime(const QString &path, QDateTime &modified)
{
    struct stat info;
    if (path.isEmpty() || ::lstat(QFile::encodeName(CSystemPath::resolve(path)).constData(), &info) != 0
        || !S_ISREG(info.st_mode))
        return false;
    modified = modifiedAt(info);
    return true;
}
