// The manager's log gathering: its script "gatherlogs.sh" writes one
// archive into its working directory and prints the archive's name; the
// archive is named after the operation that asked for it and, on request,
// moved into the program's log folder "logs", which keeps the six newest.
#include "engine/zrtrelmadapter.h"

#include "constants/trelminput.h"
#include "engine/filesbyage.h"
#include "engine/zrtrelmadapterlog.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const int GATHER_LIMIT_MS = 300000;
const int ARCHIVES_KEPT = 6;

const QString DEBUG_LOG_SWITCH = QStringLiteral("--debuglogdir");
const QString PROGRAM_LOGS_SWITCH = QStringLiteral("-pevralogs");
const QString DEBUG_LOG_FOLDER = QStringLiteral("trelm");
const QString ARCHIVE_FOLDER = QStringLiteral("logs");
const QString MOVED_ARCHIVES = QStringLiteral("_*TRELM_PEVRA_Logs_*.tar.gz");
const QStringList KEPT_ARCHIVES = {QStringLiteral("*_*TRELM_PEVRA_Logs_*.zip"),
                                   QStringLiteral("*_*TRELM_PEVRA_Logs_*.tar.gz")};

// The archive names of both manager layouts. The script's output is not
// ours: a name is one file name of the script's directory, so the pattern
// never runs over a "/" or a line break, whatever the output holds.
const QRegularExpression &archivePattern()
{
    static const QRegularExpression pattern(QStringLiteral("(ZRTRELM_Logs_[^/\\r\\n]+zip|ZRTRELM_Logs_[^/\\r\\n]+tar[^/\\r\\n]gz"
                                                           "|TRELM_PEVRA_Logs_[^/\\r\\n]+zip|TRELM_PEVRA_Logs_[^/\\r\\n]+"
                                                           "tar[^/\\r\\n]gz)"));
    return pattern;
}

bool isSingleFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The folder the debug logs are gathered from: the temporary directory,
// links resolved, or the staging directory when it is missing.
QString debugLogFolder(const QString &stagingDirectory)
{
    QString base = QFileInfo(CSystemPath::resolve(CGlobal::tempDirectoryPath())).canonicalFilePath();
    if (base.isEmpty()) {
        ZRTRELM_ADAPTER_LOG(CLogger::Info,
                            QStringLiteral("TEMP path is empty passing %1 as debuglogdir to gatherlog").arg(stagingDirectory));
        base = CSystemPath::resolve(stagingDirectory);
    }
    const QString directory = base + QLatin1Char('/') + DEBUG_LOG_FOLDER;
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("Path for trelm debug log directory: %1").arg(directory));
    return directory;
}

// Moves the operation's archives into folder and leaves the six newest
// archives of either form there.
void moveIntoLogFolder(const QString &scriptDirectory, const QString &folder, const QString &operation)
{
    if (!CGlobal::copyDirectory(scriptDirectory, folder, QStringList{operation + MOVED_ARCHIVES}, false, false, true,
                                QStringList(), 0))
        ZRTRELM_ADAPTER_LOG(CLogger::Error, QStringLiteral("Gatherlogs copy failed\n"));
    else
        ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("Gatherlogs copied to %1 directory successfully\n").arg(folder));

    QList<CFilesByAge::Entry> archives = CFilesByAge::newestFirst(folder, KEPT_ARCHIVES);
    while (archives.size() > ARCHIVES_KEPT) {
        // A file that stays is not worth a message; the next call tries again.
        CGlobal::removeFile(archives.takeLast().path);
    }
}

} // namespace

QString CZRTRELMAdapter::archiveNameFromOutput(const QByteArray &standardOutput)
{
    const int end = standardOutput.indexOf('\0');
    const QString text = QString::fromLocal8Bit(end < 0 ? standardOutput : standardOutput.left(end));
    const QRegularExpressionMatch match = archivePattern().match(text);
    const QString name = match.hasMatch() ? match.captured(1) : QString();
    return isSingleFileName(name) ? name : QString();
}

bool CZRTRELMAdapter::gatherlogs(const QString &operation, bool preferStagingScript, bool moveToLogDirectory,
                                 const QString &stagingDirectory, QString &archivePath, bool programLogs,
                                 bool debugLogDirectory)
{
    const QString stagingFolder = QFileInfo(CSystemPath::resolve(stagingDirectory)).absoluteFilePath();
    const QString applicationFolder = QFileInfo(CGlobal::applicationDirectoryPath()).absoluteFilePath();
    const QString stagingScript = stagingFolder + QLatin1Char('/') + GATHER_LOGS_SCRIPT;
    const QString applicationScript = applicationFolder + QLatin1Char('/') + GATHER_LOGS_SCRIPT;
    const bool stagingScriptExists = QFileInfo(stagingScript).isFile();
    const bool applicationScriptExists = QFileInfo(applicationScript).isFile();
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("file exists %1\n").arg(flag(stagingScriptExists)));
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("app file exists %1").arg(flag(applicationScriptExists)));

    QString script;
    QString scriptDirectory;
    if (stagingScriptExists && preferStagingScript) {
        script = stagingScript;
        scriptDirectory = stagingFolder;
    } else if (applicationScriptExists) {
        script = applicationScript;
        scriptDirectory = applicationFolder;
    } else {
        ZRTRELM_ADAPTER_LOG(CLogger::Warn, QStringLiteral("Unable to collect logs ; gatherlogs file doesn't exist \n"));
        return false;
    }

    QStringList arguments;
    if (debugLogDirectory)
        arguments << DEBUG_LOG_SWITCH << debugLogFolder(stagingDirectory);
    if (programLogs)
        arguments << PROGRAM_LOGS_SWITCH;
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("In gatherlogs(); programName=%1 argList=%2")
                                           .arg(script, arguments.join(QLatin1Char(' '))));

    QByteArray standardOutput;
    QByteArray standardError;
    int exitCode = 0;
    // The exit code does not count: the script may end in error after
    // having written its archive.
    if (!CGlobal::runProcessWithExitCode(scriptDirectory, script, arguments, standardOutput, standardError, exitCode,
                                         GATHER_LIMIT_MS)) {
        ZRTRELM_ADAPTER_LOG(CLogger::Warn, QStringLiteral("Error while running gatherlogs process"));
        return false;
    }
    const QString archiveName = archiveNameFromOutput(standardOutput);
    if (archiveName.isEmpty()) {
        ZRTRELM_ADAPTER_LOG(CLogger::Warn, QStringLiteral("Error while locating logs file \n"));
        return false;
    }

    const QString newName = QStringLiteral("%1_%2").arg(operation, archiveName);
    // A failed rename leaves the path naming a file that is not there; the
    // caller finds no archive at it.
    QDir(scriptDirectory).rename(archiveName, newName);
    archivePath = scriptDirectory + QLatin1Char('/') + newName;
    ZRTRELM_ADAPTER_LOG(CLogger::Info, QStringLiteral("Logs file name: %1").arg(archivePath));

    if (moveToLogDirectory) {
        const QString folder =
            QFileInfo(CSystemPath::resolve(CGlobal::logDirectoryPath())).absoluteFilePath() + QLatin1Char('/') + ARCHIVE_FOLDER;
        moveIntoLogFolder(scriptDirectory, folder, operation);
    }
    return true;
}
