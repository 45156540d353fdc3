#include "platform/systempath.h"

#include <QByteArray>
#include <cstdlib>

QString CSystemPath::root()
{
    QString prefix = QString::fromLocal8Bit(qgetenv("PEVRA_ROOT"));
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    return prefix;
}

QString CSystemPath::resolve(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return path;
    const QString prefix = root();
    if (prefix.isEmpty())
        return path;
    if (path == prefix || path.startsWith(prefix + QLatin1Char('/')))
        return path;
    return prefix + path;
}

std::string CSystemPath::resolve(const std::string &path)
{
    return resolve(QString::fromStdString(path)).toStdString();
}
