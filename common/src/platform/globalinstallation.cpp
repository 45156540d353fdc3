#include "platform/global.h"

#include "db/dbconnectionpool.h"
#include "hintent/hintent.h"
#include "logger/log.h"
#include "platform/directoryconstants.h"
#include "platform/versionconstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {

struct ApplicationDirectory
{
    std::mutex mutex;
    QString replacement;
};

ApplicationDirectory &applicationDirectory()
{
    static ApplicationDirectory state;
    return state;
}

// What the Qt application object would answer; without one (early start-up,
// tests) the kernel's link to the running executable says the same.
QString runningExecutableDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

QString CGlobal::applicationDirectoryPath()
{
    {
        std::lock_guard<std::mutex> lock(applicationDirectory().mutex);
        if (!applicationDirectory().replacement.isEmpty())
            return applicationDirectory().replacement;
    }
    return runningExecutableDirectory();
}

void CGlobal::setApplicationDirectoryPath(const QString &path)
{
    std::lock_guard<std::mutex> lock(applicationDirectory().mutex);
    applicationDirectory().replacement = path;
}

QString CGlobal::installationRootPath()
{
    // A real place, not one behind the root prefix.
    return QDir::cleanPath(applicationDirectoryPath() + INSTALLATION_ROOT_SUFFIX);
}

int CGlobal::createVersionBackupDirectory()
{
    const QString name = QString(PROGRAM_VERSION_FULL).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QDir::cleanPath(installationRootPath() + QLatin1Char('/') + name);
    QDir().mkpath(path);
    if (QFileInfo(path).isDir()) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Dir created"));
        return 0;
    }
    PEVRA_LOG(CLogger::Info, QStringLiteral("Dir not created"));
    return 1;
}

int CGlobal::initializeDatabaseAndLog()
{
    CDBConnectionPool::instance().setDatabasePath(DATABASE_FILE_PATH);
    CHIntent::createAllTables();
    // Without the process-wide logger there is nowhere to add the file.
    if (CLogger *logger = globalLogger())
        logger->addLogFile(logDirectoryPath() + QLatin1Char('/') + DATABASE_LOG_FILE_NAME, DATABASE_LOG_TITLE);
    return 0;
}
