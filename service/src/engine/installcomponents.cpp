// The two component kinds of CInstall that go through esxcli: a bundle zip
// applied as a software component, and a firmware component zip whose
// Execute_Component runs once esxcli has applied it.
#include "engine/install.h"

#include "constants/packagetools.h"
#include "constants/shellredirection.h"
#include "engine/esxclioutputparser.h"
#include "engine/installconstants.h"
#include "logger/log.h"
#include "platform/hostreportparser.h"
#include "platform/systempath.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int COMPONENT_COMMANDS_MAJOR_VERSION = 7;
constexpr int TRUSTED_SIGNER_MISSING_STATUS = 100;
constexpr int REBOOT_REQUIRED_STATUS = 1;
// What the shell answers for a command it cannot find; an entry that
// cannot even be looked for ends the same way.
constexpr int COMMAND_NOT_FOUND_STATUS = 127;

// "software component apply", or "software vib install" below major
// version 7, as words.
QStringList installSubcommand(int majorVersion)
{
    return (majorVersion < COMPONENT_COMMANDS_MAJOR_VERSION ? ESXCLI_VIB_INSTALL : ESXCLI_COMPONENT_APPLY)
        .split(QLatin1Char(' '));
}

QStringList quotedWords(const QStringList &words)
{
    QStringList quoted;
    for (const QString &word : words)
        quoted << CGlobal::shellQuote(word);
    return quoted;
}

} // namespace

int CInstall::esxiMajorVersion()
{
    QString osName;
    QString osVersion;
    CGlobal::getOSVersion(osName, osVersion);
    return CHostReportParser::hostMajorVersion(osVersion);
}

QString CInstall::realPathInside(const QString &location, const QString &fileName)
{
    if (CSystemPath::isAbsolute(fileName))
        return CSystemPath::resolve(fileName);
    // A relative location is a place below the working directory, a path of
    // this machine rather than one behind the root prefix.
    if (!CSystemPath::isAbsolute(location))
        return QDir::cleanPath(QDir(location).absolutePath() + QLatin1Char('/') + fileName);
    return CSystemPath::resolve(QDir::cleanPath(location + QLatin1Char('/') + fileName));
}

QString CInstall::esxcliConsoleLog(const QString &fileName)
{
    // Named after the payload's own name, so a payload handed over with its
    // folder still logs into the log directory.
    const QString name = QFileInfo(fileName).fileName().remove(ZIP_WORD, Qt::CaseSensitive) + LOG_WORD;
    return CGlobal::logDirectoryPath() + QLatin1Char('/') + name;
}

int CInstall::runEsxcliInstall(const QStringList &subcommand, const QString &payloadPath, const QString &consoleLog,
                               const QString &commandLogText, int &exitStatus, QString &messageId,
                               QString &consoleOutput)
{
    // esxcli writes its console log anew; the redirection is the one every
    // POSIX shell reads alike.
    const QString command = (QStringList{ESXCLI_PROGRAM} + quotedWords(subcommand)
                             + QStringList{ESXCLI_DEPOT_OPTION, CGlobal::shellQuote(payloadPath), SHELL_WRITE_OUTPUT,
                                           CGlobal::shellQuote(CSystemPath::resolve(consoleLog)), STDERR_TO_STDOUT})
                                .join(QLatin1Char(' '));
    PEVRA_LOG(CLogger::Info, commandLogText.arg(payloadPath, command));
    // Only what esxcli printed tells the outcome, never its exit status.
    CGlobal::executeSystemCommand(command, true);

    QString output;
    if (!CGlobal::readFileToString(output, consoleLog)) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to read from console log file : [%1]").arg(consoleLog));
        return NOT_JUDGED;
    }
    consoleOutput = output;
    m_esxcliOutputParser->reset();
    if (m_esxcliOutputParser->parseConsoleOutput(output, CEsxcliOutputParser::InstallResultOutput) != 0
        || m_esxcliOutputParser->getResult(exitStatus, messageId) != 0) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Processing esxcli console output failed"));
        return NOT_JUDGED;
    }
    return exitStatus == TRUSTED_SIGNER_MISSING_STATUS ? NOT_JUDGED : 0;
}

int CInstall::applySoftwareComponent(const QString &location, const QString &fileName, const QStringList &parameters,
                                     int &exitStatus, QString &messageId, QString &consoleOutput)
{
    PEVRA_LOG(CLogger::Info, QStringLiteral("Deploying component %1 at location %2 with parameters %3")
                                 .arg(fileName, location, parameters.join(QLatin1Char(' '))));
    PEVRA_LOG(CLogger::Info, QStringLiteral("Component bundle identified is %1 at location %2").arg(fileName, location));
    const QString consoleLog = esxcliConsoleLog(fileName);
    QStringList subcommand = installSubcommand(esxiMajorVersion());
    if (!parameters.isEmpty()) {
        subcommand += parameters;
        PEVRA_LOG(CLogger::Info, QStringLiteral("Setting the passed parameters %1").arg(subcommand.join(QLatin1Char(' '))));
    }
    const int result = runEsxcliInstall(subcommand, realPathInside(location, fileName), consoleLog,
                                        QStringLiteral("Deploying software component (%1) using command (%2)"),
                                        exitStatus, messageId, consoleOutput);
    if (result != 0)
        return result;
    // A host waiting for its reboot cannot take a firmware component zip
    // before it: from now on the payload search looks past a lone one.
    if (exitStatus == REBOOT_REQUIRED_STATUS && CGlobal::isVmwComponentZipEnabled())
        CGlobal::setVmwComponentZipEnabled(false);
    return 0;
}

int CInstall::applyFirmwareComponent(const QString &location, const QString &fileName, QStringList parameters,
                                     int &exitStatus, QString &messageId)
{
    PEVRA_LOG_AUDIT(CLogger::Info,
                    QStringLiteral("Deploying component %1 at location %2 with parameters %3")
                        .arg(fileName, location, parameters.join(QLatin1Char(' '))),
                    CLogger::RunAudit);
    PEVRA_LOG(CLogger::Info, QStringLiteral("Component bundle identified is %1 at location %2").arg(fileName, location));
    const QString consoleLog = esxcliConsoleLog(fileName);
    if (prepareComponentLog(fileName) != 0) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to configure component log"));
        return NOT_JUDGED;
    }

    const int majorVersion = esxiMajorVersion();
    QStringList subcommand = installSubcommand(majorVersion);
    if (parameters.contains(NO_SIGNATURE_CHECK_OPTION)) {
        subcommand << NO_SIGNATURE_CHECK_OPTION;
        parameters.removeAll(NO_SIGNATURE_CHECK_OPTION);
        PEVRA_LOG(CLogger::Info, QStringLiteral("Setting the passed parameters %1").arg(NO_SIGNATURE_CHECK_OPTION));
    }

    QString consoleOutput;
    int result = runEsxcliInstall(subcommand, realPathInside(location, fileName), consoleLog,
                                  QStringLiteral("Deploying component (%1) using command (%2)"), exitStatus, messageId,
                                  consoleOutput);
    // Whatever esxcli made of the component, the entry decides the outcome
    // once the run could be judged.
    if (result == 0) {
        const QString folder = COMPONENT_DIR + QLatin1Char('/') + QString(fileName).remove(VMW_COMPONENT_SUFFIX, Qt::CaseSensitive);
        QStringList entryWords{EXECUTE_COMPONENT};
        if (parameters.isEmpty()) {
            entryWords << SILENT_FORCE_OPTIONS;
            PEVRA_LOG(CLogger::Info, QStringLiteral("Setting the default fw component parameters %1 ").arg(SILENT_FORCE_OPTIONS));
        } else {
            entryWords += quotedWords(parameters);
            PEVRA_LOG(CLogger::Info, QStringLiteral("Setting the fw component parameters %1 ").arg(parameters.join(QLatin1Char(' '))));
        }
        entryWords << SHELL_APPEND_OUTPUT << CGlobal::shellQuote(CSystemPath::resolve(consoleLog)) << STDERR_TO_STDOUT;
        const QString command = entryWords.join(QLatin1Char(' '));

        // "./Execute_Component" means the one in the component's folder:
        // run anywhere else it could be any program of that name.
        const QString previousDirectory = QDir::currentPath();
        int entryStatus = COMMAND_NOT_FOUND_STATUS;
        if (QDir::setCurrent(CSystemPath::resolve(folder))) {
            PEVRA_LOG_AUDIT(CLogger::Info, QStringLiteral("Execute_Component file path %1 and l_command %2 ").arg(folder, command),
                            CLogger::RunAudit);
            entryStatus = CGlobal::executeSystemCommand(command, true);
            QDir::setCurrent(previousDirectory);
        } else {
            PEVRA_LOG(CLogger::Error, QStringLiteral("Unable to enter the folder %1; Execute_Component is not run").arg(folder));
        }
        PEVRA_LOG(CLogger::Info, QStringLiteral("Execute_Component executed with return code %1").arg(entryStatus));

        m_esxcliOutputParser->reset();
        m_esxcliOutputParser->setResultFromExitCode(entryStatus, messageId);
        exitStatus = entryStatus;
        result = entryStatus;
    }
    // The component is taken off the host after every esxcli attempt.
    uninstallComponent(fileName, consoleLog, majorVersion);
    return result;
}
