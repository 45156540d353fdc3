#include "staging/stagingdirectorycheck.h"

#include "constants/core.h"

#include <QDir>
#include <QStringList>

namespace {

// The cleaned path lies on the way to the install directory's own
// directories or is one of them: "/", "/opt", "/opt/pevra" or
// "/opt/pevra/<name>".
bool isOnTheWayToInstallDirectory(const QString &cleaned)
{
    const QString install = QDir::cleanPath(PRODUCT_DIR);
    if (cleaned == QLatin1String("/") || cleaned == install)
        return true;
    if (install.startsWith(cleaned + QLatin1Char('/')))
        return true;
    const QString below = install + QLatin1Char('/');
    return cleaned.startsWith(below) && !cleaned.mid(below.size()).contains(QLatin1Char('/'));
}

} // namespace

bool isSafeStagingDirectory(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return false;
    return !isOnTheWayToInstallDirectory(QDir::cleanPath(path));
}
