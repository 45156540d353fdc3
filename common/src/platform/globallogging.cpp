#include "platform/global.h"

#include "logger/logger.h"
#include "logger/loggingconstants.h"
#include "logger/syslogwriter.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <mutex>

namespace {

constexpr qint64 LOG_FILE_SIZE_LIMIT = 9999999;

// The process-wide logging state. The pointer and paths are read by both
// logging threads, so they are only touched under this mutex.
struct LoggingState
{
    std::mutex mutex;
    CLogger *logger = nullptr;
    QString mainLogFile;
    QString logDirectory = LOG_DIRECTORY_PATH;
    QString tempDirectory = LOG_DIRECTORY_PATH;
};

LoggingState &state()
{
    static LoggingState s;
    return s;
}

} // namespace

CLogger *CGlobal::globalLogger()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().logger;
}

QString CGlobal::mainLogFilePath()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().mainLogFile;
}

bool CGlobal::setLogDirectory(const QString &)
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().logDirectory = LOG_DIRECTORY_PATH;
    }
    return setTempDirectory();
}

bool CGlobal::setTempDirectory(const QString &)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().tempDirectory = LOG_DIRECTORY_PATH;
    return true;
}

QString CGlobal::logDirectoryPath()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().logDirectory;
}

QString CGlobal::tempDirectoryPath()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().tempDirectory;
}

void CGlobal::initializeLogging(const QString &identity)
{
    setLogDirectory(QString());
    initializeGlobalLogger(identity);
}

void CGlobal::initializeGlobalLogger(const QString &identity)
{
    if (globalLogger())
        return;
    auto *logger = new CLogger(GLOBAL_LOGGER_NAME, true, CLogger::PlainStyle);
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().logger = logger;
    }
    if (!logger->initialize()) {
        printToConsole(QStringLiteral("ERROR :: Failed to initialize the global logger"), true);
        return;
    }
    const QString path = getLogFilePath(logDirectoryPath(), identity);
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().mainLogFile = path;
    }
    // A file that cannot be opened only drops the file copy; syslog goes on.
    logger->addLogFile(path, MAIN_LOG_TITLE);
}

QString CGlobal::getLogFilePath(const QString &directoryPath, const QString &identity)
{
    const QString defaultName = identity + QStringLiteral("_1.log");
    const QDir directory(CSystemPath::resolve(directoryPath));
    const auto inDirectory = [&directoryPath](const QString &name) { return directoryPath + QLatin1Char('/') + name; };
    if (!directory.exists())
        return inDirectory(defaultName);

    const QStringList names = directory.entryList(QStringList{identity + QStringLiteral("_*.log")},
                                                  QDir::Files, QDir::Unsorted);
    static const QRegularExpression numbered(QStringLiteral("pevra[service]*_(\\d+).log"));
    QMap<qlonglong, QString> series;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = numbered.match(name);
        bool ok = false;
        const qlonglong number = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
        if (ok)
            series.insert(number, name);
    }
    if (series.isEmpty())
        return inDirectory(defaultName);

    const qlonglong newest = series.lastKey();
    if (QFileInfo(directory.filePath(series.last())).size() <= LOG_FILE_SIZE_LIMIT)
        return inDirectory(series.last());

    // The full file stays beside the new one; anything older goes.
    while (series.size() > 1) {
        removeFile(inDirectory(series.first()));
        series.erase(series.begin());
    }
    return inDirectory(QStringLiteral("%1_%2.log").arg(identity).arg(newest + 1));
}

void CGlobal::deleteGlobalLogger()
{
    CLogger *logger = nullptr;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        logger = state().logger;
        state().logger = nullptr;
    }
    delete logger;
}

void CGlobal::closeLogging()
{
    CSyslogWriter::close();
    if (globalLogger())
        deleteGlobalLogger();
}
