#include "staging/builtinpackagelist.h"

#include "engine/install.h"
#include "platform/global.h"
#include "staging/stagecommandexecutorlog.h"

namespace {

// Relative to the executable's directory, as the other shipped data files.
const QString kBuiltInPackagesFile = QStringLiteral("../data/PEVRABuiltInPackages.txt");

} // namespace

QStringList CBuiltInPackageList::names()
{
    const QString path = CGlobal::applicationDirectoryPath() + QLatin1Char('/') + kBuiltInPackagesFile;
    QString text;
    if (!CGlobal::readShippedFileToString(text, path)) {
        STAGE_LOG(CLogger::Warn,
                              QStringLiteral("Unable to read the built-in package list %1; only *.rpm packages are "
                                             "staged")
                                  .arg(path));
        return QStringList();
    }
    return parse(text);
}

QStringList CBuiltInPackageList::parse(const QString &text)
{
    QStringList names;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (name.isEmpty() || name.startsWith(QLatin1Char('#')))
            continue;
        if (!CInstall::isPlainFileName(name)) {
            STAGE_LOG(CLogger::Warn,
                                  QStringLiteral("Built-in package name [%1] is not a file name; skipped").arg(name));
            continue;
        }
        names << name;
    }
    return names;
}
