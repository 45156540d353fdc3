#include "platform/global.h"

#include "logger/log.h"
#include "platform/hostqueryconstants.h"
#include "platform/hostreportparser.h"
#include "platform/privateworkdirectory.h"
#include "platform/systempath.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <functional>

namespace {

constexpr int DF_TIMEOUT_MS = 30000;
constexpr qint64 MICROSECONDS_PER_SECOND = 1000000;

// The command line "command > file" (with standard error in the file too
// when asked) for the shell; the file is a system path, quoted as one word.
// Any old file (or link) of that name goes first, so the shell creates it
// anew.
QString workFileCommand(const QString &command, const QString &workFile, bool withErrors)
{
    CGlobal::removeFile(workFile);
    QString commandLine = command + QStringLiteral(" > ") + CGlobal::shellQuote(CSystemPath::resolve(workFile));
    if (withErrors)
        commandLine += QStringLiteral(" 2>&1");
    return commandLine;
}

// Hands each line of a work file to the reader, then removes the file;
// false when the file cannot be opened (it is removed all the same).
bool readWorkFileLines(const QString &workFile, const std::function<void(const QString &)> &reader)
{
    QFile file(CSystemPath::resolve(workFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        CGlobal::removeFile(workFile);
        return false;
    }
    QTextStream stream(&file);
    QString line;
    while (stream.readLineInto(&line))
        reader(line);
    file.close();
    CGlobal::removeFile(workFile);
    return true;
}

QString installedPackageQuery()
{
    // The query format holds real line feeds, quoted for the shell, so rpm
    // prints the version and the release on lines of their own.
    return RPM_QUERY_COMMAND + RPM_VERSION_TAG + QLatin1Char('\n') + RPM_RELEASE_TAG + QLatin1Char('\n')
           + QStringLiteral("' ") + PROGRAM_PACKAGE_NAME;
}

bool buildNumbersNotDetected()
{
    PEVRA_LOG(CLogger::Info, QStringLiteral("Could not detect the component build numbers"));
    return false;
}

} // namespace

bool CGlobal::getFreeDiskSpace(const QString &path, quint64 &freeBytes)
{
    // df runs from an argument vector: the path (a setting) is only ever a
    // path, whatever characters it holds.
    const QStringList arguments{DF_PORTABLE_OPTION, CSystemPath::resolve(path)};
    const QString commandLine = DF_PROGRAM + QLatin1Char(' ') + DF_PORTABLE_OPTION + QLatin1Char(' ') + shellQuote(path);
    QByteArray report;
    QByteArray errors;
    int exitCode = 1;
    quint64 freeBlocks = 0;
    if (!runProcessWithExitCode(QString(), DF_PROGRAM, arguments, report, errors, exitCode, DF_TIMEOUT_MS)
        || exitCode != 0 || !CHostReportParser::freeBlocksFromDfReport(report, freeBlocks)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("The command %1 failed with return code (%2)")
                                      .arg(commandLine, QString::number(exitCode)));
        return false;
    }
    freeBytes = CHostReportParser::bytesFromBlocks(freeBlocks);
    PEVRA_LOG(CLogger::Info, QStringLiteral("space available in bytes  is %1").arg(freeBytes));
    return true;
}

bool CGlobal::isComponentBuildNewerThanInstalled(const QString &packagePath)
{
    bool newer = false;
    if (componentBuildCache(newer))
        return newer;

    const QString versionAndBuild = CHostReportParser::packageVersionAndBuild(packagePath);
    const int availableBuild = CHostReportParser::buildOfVersionAndBuild(versionAndBuild);
    PEVRA_LOG(CLogger::Info, QStringLiteral("Component version is %1 and available Build is %2")
                                 .arg(versionAndBuild, QString::number(availableBuild)));

    const QString command = installedPackageQuery();
    QByteArray output;
    if (!runShellCommand(command, output)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to run the command %1").arg(command));
        return buildNumbersNotDetected();
    }
    QString installedVersion;
    int installedBuild = 0;
    CHostReportParser::installedVersionAndBuild(output, installedVersion, installedBuild);
    PEVRA_LOG(CLogger::Info, QStringLiteral("Current Component version is %1 and current Build is %2")
                                 .arg(installedVersion, QString::number(installedBuild)));
    // Only a comparison that could be made is kept: a failed one asks rpm
    // again next time.
    if (availableBuild <= 0 || installedBuild <= 0 || versionAndBuild.isEmpty())
        return buildNumbersNotDetected();

    newer = isVersionSameAsCurrent(CHostReportParser::versionOfVersionAndBuild(versionAndBuild))
            && availableBuild > installedBuild;
    setComponentBuildCache(newer);
    return newer;
}

bool CGlobal::isRpmVersionSupported()
{
    QByteArray output;
    if (!runShellCommand(RPM_OWN_VERSION_COMMAND, output))
        return false;
    int major = 0;
    int minor = 0;
    if (!CHostReportParser::rpmMajorAndMinor(output, major, minor))
        return false;
    PEVRA_LOG(CLogger::Info, QStringLiteral("rpm major version: %1.").arg(major));
    PEVRA_LOG(CLogger::Info, QStringLiteral("rpm minor version: %1.").arg(minor));
    return CHostReportParser::isRpmVersionSupported(major, minor);
}

bool CGlobal::isMaintenanceModeEnabled(const QString &stagingDirectory)
{
    if (!QFileInfo(CSystemPath::resolve(stagingDirectory)).isDir()) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Staging dir path %1 does not exist and creating it.").arg(stagingDirectory));
        QString created = stagingDirectory;
        makeDirectoryPath(QDir(QStringLiteral("/")), created);
    }
    const QString workFile = stagingDirectory + QLatin1Char('/') + MAINTENANCE_MODE_WORK_FILE;
    // The exit status says nothing here: the report decides.
    const QString commandLine = workFileCommand(ESXCLI_MAINTENANCE_MODE_GET, workFile, true);
    executeSystemCommand(commandLine, false);
    QString report;
    if (!readFileToString(report, workFile))
        return true;
    PEVRA_LOG(CLogger::Info, QStringLiteral("Console log content for the command (%1) is : %2").arg(commandLine, report));
    return !CHostReportParser::isMaintenanceModeDisabled(report);
}

bool CGlobal::getSystemUptime(QDateTime &bootTime)
{
    const QString workFile = logDirectoryPath() + QLatin1Char('/') + UPTIME_WORK_FILE;
    const QString commandLine = workFileCommand(ESXCLI_UPTIME_GET, workFile, true);
    PEVRA_LOG(CLogger::Info, QStringLiteral("Executing the command %1").arg(commandLine));
    if (executeSystemCommand(commandLine, true) != 0) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("system call failed to execute %1 command").arg(commandLine));
        return false;
    }
    QString report;
    if (!readFileToString(report, workFile)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to read contents from file %1").arg(workFile));
        return false;
    }
    const qint64 microseconds = CHostReportParser::uptimeMicroseconds(report);
    bootTime = QDateTime::currentDateTime().addSecs(-(microseconds / MICROSECONDS_PER_SECOND));
    return microseconds >= MICROSECONDS_PER_SECOND;
}

bool CGlobal::getOSVersion(QString &osName, QString &version)
{
    osName = HOST_OS_NAME;
    const CPrivateWorkDirectory work;
    if (!work.isValid())
        return false;
    QString commandLine = ESXCLI_VERSION_GET;
    QByteArray report;
    runCommandToFile(commandLine, report, work.filePath(OS_VERSION_WORK_FILE), true);
    if (!CHostReportParser::osVersionFromReport(report, version))
        return false;
    PEVRA_LOG(CLogger::Info, (QStringLiteral("OS version is") + QChar(0x60) + QStringLiteral(": %1 ")).arg(version));
    return true;
}

bool CGlobal::isProcessListed(const QString &processName)
{
    executeSystemCommand(workFileCommand(PS_PROGRAM, PROCESS_LIST_WORK_FILE, false), false);
    bool listed = false;
    readWorkFileLines(PROCESS_LIST_WORK_FILE, [&listed, &processName](const QString &line) {
        listed = listed || CHostReportParser::lineNamesProcess(line.trimmed(), processName);
    });
    return listed;
}

bool CGlobal::isZRTRELMServiceRunning()
{
    for (const QString &name : UPDATE_MANAGER_SERVICE_NAMES) {
        if (isProcessListed(name))
            return true;
    }
    return false;
}

bool CGlobal::countProgramProcesses(int &serviceCount, int &commandCount)
{
    serviceCount = 0;
    commandCount = 0;
    const CPrivateWorkDirectory work;
    if (!work.isValid())
        return false;
    const QString workFile = work.filePath(PROGRAM_PROCESS_WORK_FILE);
    executeSystemCommand(workFileCommand(PROGRAM_PROCESS_LIST_COMMAND + QLatin1Char(' ') + PROGRAM_PACKAGE_NAME, workFile, false),
                         false);
    return readWorkFileLines(workFile, [&serviceCount, &commandCount](const QString &line) {
        switch (CHostReportParser::programProcessKind(line.simplified())) {
        case CHostReportParser::ServiceProcess:
            ++serviceCount;
            break;
        case CHostReportParser::CommandProcess:
            ++commandCount;
            break;
        case CHostReportParser::NotProgramProcess:
            break;
        }
    });
}

bool CGlobal::isServiceProcessRunning()
{
    int serviceCount = 0;
    int commandCount = 0;
    return countProgramProcesses(serviceCount, commandCount) && serviceCount >= 1;
}
