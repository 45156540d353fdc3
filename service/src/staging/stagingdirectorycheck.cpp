#include "staging/stagingdirectorycheck.h"

#include "constants/core.h"
#include "platform/directoryconstants.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// The program's installation and data directories: removing one, anything
// below it or anything above it would take the program with it.
QStringList protectedDirectories()
{
    return {QDir::cleanPath(PRODUCT_DIR),
            QDir::cleanPath(INSTALL_DIRECTORY_BASE + QLatin1Char('/') + INSTALL_DIRECTORY_NAME)};
}

bool related(const QString &path, const QString &other)
{
    const QString slash = QStringLiteral("/");
    return path == other || other.startsWith(path + slash) || path.startsWith(other + slash);
}

// A clean absolute path of this system (no root prefix).
bool isSafeCleanPath(const QString &path)
{
    if (path == QLatin1String("/"))
        return false;
    for (const QString &protectedDirectory : protectedDirectories()) {
        if (related(path, protectedDirectory))
            return false;
    }
    return true;
}

// Where the path leads once every link is followed, as a system path; empty
// when it does not exist.
QString canonicalSystemPath(const QString &path)
{
    const QString canonical = QFileInfo(CSystemPath::resolve(path)).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    const QString root = CSystemPath::root();
    if (root.isEmpty())
        return canonical;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (!canonicalRoot.isEmpty() && canonical == canonicalRoot)
        return QStringLiteral("/");
    if (!canonicalRoot.isEmpty() && canonical.startsWith(canonicalRoot + QLatin1Char('/')))
        return canonical.mid(canonicalRoot.length());
    // A link leading out of the prefixed tree is judged by its own target.
    return canonical;
}

} // namespace

bool isSafeStagingDirectory(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return false;
    if (!isSafeCleanPath(QDir::cleanPath(path)))
        return false;
    const QString canonical = canonicalSystemPath(path);
    return canonical.isEmpty() || isSafeCleanPath(canonical);
}
