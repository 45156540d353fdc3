#include "dataservice/stagingdirectorycheck.h"

#include "constants/core.h"
#include "platform/directoryconstants.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// The cleaned path is the directory or lies on the way to it.
bool isOnTheWayTo(const QString &cleaned, const QString &directory)
{
    const QString target = QDir::cleanPath(directory);
    return cleaned == QLatin1String("/") || cleaned == target || target.startsWith(cleaned + QLatin1Char('/'));
}

// The cleaned path lies on the way to the install directory's own
// directories or is one of them: "/", "/opt", "/opt/pevra" or
// "/opt/pevra/<name>"; or it is the package directory "/opt/zr/zrpevra" or
// on the way to it (the former staging directory below it stays usable).
bool isOnTheWayToInstallDirectory(const QString &cleaned)
{
    const QString install = QDir::cleanPath(PRODUCT_DIR);
    if (isOnTheWayTo(cleaned, install))
        return true;
    if (isOnTheWayTo(cleaned, INSTALL_DIRECTORY_BASE + QLatin1Char('/') + INSTALL_DIRECTORY_NAME))
        return true;
    const QString below = install + QLatin1Char('/');
    return cleaned.startsWith(below) && !cleaned.mid(below.size()).contains(QLatin1Char('/'));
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
    if (isOnTheWayToInstallDirectory(QDir::cleanPath(path)))
        return false;
    const QString canonical = canonicalSystemPath(path);
    return canonical.isEmpty() || !isOnTheWayToInstallDirectory(canonical);
}

QString formerStagingDirectory()
{
    return INSTALL_DIRECTORY_BASE + QLatin1Char('/') + INSTALL_DIRECTORY_NAME + QLatin1Char('/') +
           STAGING_DIRECTORY_NAME;
}
