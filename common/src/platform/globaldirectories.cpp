#include "platform/global.h"

#include "logger/log.h"
#include "platform/directoryconstants.h"
#include "platform/directoryhandle.h"
#include "platform/namefilters.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <unistd.h>

namespace {

// Record prototypes ask for the temporary path while the static objects of
// the program are built, perhaps before this unit's own copy of the
// directory constants exists; the literal of the same list is there from the
// start.
#define PEVRA_DIRECTORY_LITERAL(name, literal) [[maybe_unused]] constexpr char name##_LITERAL[] = literal;
PEVRA_DIRECTORY_CONSTANTS(PEVRA_DIRECTORY_LITERAL)
#undef PEVRA_DIRECTORY_LITERAL

QString &installDirectory()
{
    static QString path;
    return path;
}

std::mutex &installDirectoryMutex()
{
    static std::mutex m;
    return m;
}

// A removal takes a whole tree, so it is only done where it cannot hit more
// than a working directory of ours: an absolute path without "..", at least
// two levels below the root (behind the root prefix, below the prefix).
bool isRemovableTree(const QString &path, QString &reason)
{
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/'))) {
        reason = QStringLiteral("not an absolute path");
        return false;
    }
    if (path.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        reason = QStringLiteral("the path holds \"..\"");
        return false;
    }
    const QString logical = CSystemPath::systemPathOf(QDir::cleanPath(path));
    if (logical.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() < 2) {
        reason = QStringLiteral("the path is too short to be a working directory");
        return false;
    }
    return true;
}

// Opens the tree's top for a removal, or says why not. Missing directories
// are not reported: the callers answer false for them without a word.
bool openRemovableTree(const QString &path, CDirectoryHandle &top)
{
    QString reason;
    if (!isRemovableTree(path, reason)) {
        PEVRA_LOG(CLogger::Warn, QStringLiteral("Refusing to remove %1: %2").arg(path, reason));
        return false;
    }
    const QString real = CSystemPath::resolve(QDir::cleanPath(path));
    const CDirectoryHandle::Kind kind = CDirectoryHandle::kindOfPath(real);
    if (kind == CDirectoryHandle::Link) {
        PEVRA_LOG(CLogger::Warn, QStringLiteral("Refusing to remove %1: it is a symbolic link").arg(path));
        return false;
    }
    return kind == CDirectoryHandle::Directory && top.open(real, false);
}

bool removeTopDirectory(const QString &path)
{
    return ::rmdir(QFile::encodeName(CSystemPath::resolve(QDir::cleanPath(path))).constData()) == 0;
}

} // namespace

bool CGlobal::getTempPath(QString &path)
{
    path = QString::fromLatin1(HOST_TEMP_PATH_LITERAL);
    return true;
}

bool CGlobal::getTempDirectoryPath(QString &path)
{
    return getTempPath(path);
}

bool CGlobal::setInstallDirectory()
{
    std::lock_guard<std::mutex> lock(installDirectoryMutex());
    installDirectory() = INSTALL_DIRECTORY_BASE + QLatin1Char('/') + INSTALL_DIRECTORY_NAME;
    return true;
}

QString CGlobal::installDirectoryPath()
{
    std::lock_guard<std::mutex> lock(installDirectoryMutex());
    return installDirectory();
}

bool CGlobal::makeDirectoryPath(const QDir &directory, QString &path)
{
    if (path == directory.absolutePath())
        path = QStringLiteral(".");
    // A directory object given relative stands for a place below the
    // process's working directory, which is a path of this machine, not one
    // behind the root prefix.
    QString real;
    if (CSystemPath::isAbsolute(path))
        real = CSystemPath::resolve(path);
    else if (directory.isRelative())
        real = QDir::cleanPath(directory.path() + QLatin1Char('/') + path);
    else
        real = CSystemPath::resolve(QDir::cleanPath(directory.absolutePath() + QLatin1Char('/') + path));
    QDir().mkpath(real);
    return QFileInfo(real).isDir();
}

bool CGlobal::removeDirectoryRecursively(const QString &path)
{
    CDirectoryHandle top;
    if (!openRemovableTree(path, top))
        return false;
    return top.removeAllEntries() && removeTopDirectory(path);
}

bool CGlobal::removeDirectoryTree(const QString &path)
{
    CDirectoryHandle top;
    if (!openRemovableTree(path, top))
        return false;
    return top.removeVisibleEntries() && removeTopDirectory(path);
}

bool CGlobal::recreateDirectory(const QString &path)
{
    CDirectoryHandle top;
    if (!openRemovableTree(path, top))
        return false;
    PEVRA_LOG(CLogger::Info, QStringLiteral("Directory: %1 exists. Deleting it.").arg(path));
    bool removed = top.removeAllEntries() && removeTopDirectory(path);
    // The directory itself may be impossible to remove (a mount point, a
    // parent without write access): emptying it is what counts then.
    if (!removed)
        removed = top.removeAllEntries();

    const QString real = CSystemPath::resolve(QDir::cleanPath(path));
    if (CDirectoryHandle::kindOfPath(real) == CDirectoryHandle::Missing) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Directory: %1 does not exists. Recreating it.").arg(path));
        QString created = path;
        if (!makeDirectoryPath(QDir(logDirectoryPath()), created))
            PEVRA_LOG(CLogger::Info, QStringLiteral("Unable to create Directory path: %1 .").arg(path));
    }
    return removed;
}

bool CGlobal::removeZRTRELMTempDirectory(bool)
{
    const QString path = HOST_TEMP_PATH + QLatin1Char('/') + ZRTRELM_TEMP_DIRECTORY_NAME;
    if (CDirectoryHandle::kindOfPath(CSystemPath::resolve(path)) == CDirectoryHandle::Missing)
        return true;
    return removeDirectoryRecursively(path);
}

void CGlobal::getDirectorySize(const QString &directory, const QStringList &nameFilters, qint64 &total)
{
    struct Walk
    {
        const CNameFilters filters;
        qint64 &total;
        void add(const CDirectoryHandle &handle, int depth) const
        {
            if (depth >= CDirectoryHandle::MaximumDepth)
                return;
            // "." and ".." count like any entry that matches: the total is an
            // estimate of the room a copy needs, and erring high is harmless.
            const QList<CDirectoryHandle::Entry> list = handle.entries(true);
            for (const CDirectoryHandle::Entry &entry : list) {
                if (!CDirectoryHandle::isHidden(entry.name) && filters.matches(entry.name))
                    total += entry.size;
            }
            for (const CDirectoryHandle::Entry &entry : list) {
                if (entry.kind != CDirectoryHandle::Directory || entry.name.startsWith(QLatin1Char('.')))
                    continue;
                CDirectoryHandle child;
                if (child.openChild(handle, entry.name))
                    add(child, depth + 1);
            }
        }
    };
    CDirectoryHandle top;
    if (!top.open(CSystemPath::resolve(directory), true))
        return;
    Walk{CNameFilters(nameFilters), total}.add(top, 0);
}
