#include "platform/systempath.h"

#include <QByteArray>
#include <cstdlib>

QString CSystemPath::root()
{
    // Asked for every file the agent opens, often the same few every few
    // seconds: the prefix is made again only when the variable's text
    // changed since this thread last made it.
    thread_local bool made = false;
    thread_local std::string madeFrom;
    thread_local QString prefix;
    const char *value = std::getenv("PEVRA_ROOT");
    const char *text = value ? value : "";
    if (made && madeFrom == text)
        return prefix;
    prefix = QString::fromLocal8Bit(text);
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    madeFrom = text;
    made = true;
    return prefix;
}

QString CSystemPath::resolve(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return path;
    const QString prefix = root();
    if (prefix.isEmpty())
        return path;
    if (path.startsWith(prefix) && (path.size() == prefix.size() || path.at(prefix.size()) == QLatin1Char('/')))
        return path;
    return prefix + path;
}

QString CSystemPath::systemPathOf(const QString &realPath, const QString &prefix)
{
    const QString top = prefix.isEmpty() ? root() : prefix;
    if (top.isEmpty())
        return realPath;
    if (realPath == top)
        return QStringLiteral("/");
    if (realPath.startsWith(top + QLatin1Char('/')))
        return realPath.mid(top.size());
    return realPath;
}

std::string CSystemPath::resolve(const std::string &path)
{
    return resolve(QString::fromStdString(path)).toStdString();
}
