// The deploy flow of CInstall: one queued component archive from the
// payload search through its kind's installation (tried once more when the
// first attempt ends on a dependency or unknown failure) to its result, log
// text, audit entry and clean-up.
#include "engine/install.h"

#include "constants/packagetools.h"
#include "constants/updateresults.h"
#include "engine/installconstants.h"
#include "logger/log.h"
#include "platform/systempath.h"

#include <QFileInfo>

namespace {

constexpr int NOT_YET_RUN_STATUS = 100;
constexpr int FAILED_RESULT = -1;
// esxcli's dependency failure and a run it did not recognise: worth a
// second attempt.
constexpr int DEPENDENCY_FAILURE_STATUS = 6;
constexpr int UNRECOGNISED_STATUS = 7;
// The uninstall before a downgrade uses the component commands.
constexpr int UNINSTALL_MAJOR_VERSION = 7;
// To syslog and to the controller's health log, as a component
// installation log.
constexpr quint32 AUDIT_TO_SYSLOG_AND_HEALTH_LOG = 3;
constexpr int COMPONENT_INSTALLATION_LOG_CODE = 1;

} // namespace

CInstall::ComponentKind CInstall::componentKind(const QString &payloadFileName)
{
    const QString name = payloadFileName.trimmed();
    if (name.endsWith(VMW_COMPONENT_SUFFIX, Qt::CaseInsensitive))
        return FirmwareComponentZip;
    if (name.endsWith(VMEXE64_EXTENSION, Qt::CaseInsensitive) || name.endsWith(VMEXE_EXTENSION, Qt::CaseInsensitive))
        return FirmwarePackage;
    return BundleZip;
}

int CInstall::deployComponent(const QString &location, const QString &fileName, const QStringList &parameters,
                              bool /*selfUpdate*/, QString &logText, QString &messageId, QString & /*executorText*/,
                              int /*executorValue*/, qint64 componentSizeBytes)
{
    PEVRA_LOG(CLogger::Info, QStringLiteral("Deploying component %1 at location %2 with parameters %3")
                                 .arg(fileName, location, parameters.join(QLatin1Char(' '))));
    // The name comes with the controller's task and forms the paths that are
    // unpacked into and then removed whole: it must name a file in location,
    // and its unpack folder a folder below it.
    if (!isPlainFileName(fileName) || !isPlainFileName(QString(fileName).remove(ZIP_EXTENSION, Qt::CaseSensitive))) {
        PEVRA_LOG(CLogger::Error, QStringLiteral("Component file name [%1] does not name a file inside %2; nothing is installed")
                                      .arg(fileName, location));
        return NOT_JUDGED;
    }

    QString payloadName = fileName;
    QString payloadLocation = location;
    int returnValue = NOT_JUDGED;
    bool firmwareComponentZip = false;
    if (!validateBundleZip(payloadName, payloadLocation)) {
        PEVRA_LOG(CLogger::Error,
                  QStringLiteral("Failed to get the bundle zip from the component %1 located at %2").arg(fileName, location));
    } else {
        PEVRA_LOG(CLogger::Info,
                  QStringLiteral("Component bundle identified is %1 at location %2").arg(payloadName, payloadLocation));
        const ComponentKind kind = componentKind(payloadName);
        firmwareComponentZip = kind == FirmwareComponentZip;

        // Kept across both attempts: a second attempt that cannot be judged
        // leaves the first one's outcome.
        int exitStatus = NOT_YET_RUN_STATUS;
        QString runMessageId = RESULT_UPDATE_FAILED;
        QString consoleOutput;
        int attempts = 1;
        returnValue = attemptInstallation(kind, payloadLocation, payloadName, parameters, componentSizeBytes, exitStatus,
                                          runMessageId, consoleOutput);
        if (exitStatus == DEPENDENCY_FAILURE_STATUS || exitStatus == UNRECOGNISED_STATUS) {
            PEVRA_LOG_AUDIT(CLogger::Info, QStringLiteral("Retrying the deployment of %1").arg(payloadName), CLogger::RunAudit);
            attempts = 2;
            returnValue = attemptInstallation(kind, payloadLocation, payloadName, parameters, componentSizeBytes,
                                              exitStatus, runMessageId, consoleOutput);
        }
        PEVRA_LOG_AUDIT(CLogger::Info,
                        QStringLiteral("Component %1 had been attempted to install %2 time(s)")
                            .arg(payloadName, QString::number(attempts)),
                        CLogger::RunAudit);
        int result = FAILED_RESULT;
        toComponentInstallResult(exitStatus, result);

        if (kind == BundleZip)
            logText = INSTALL_LOG_BANNER + COMPONENT_NAME_LINE.arg(payloadName) + consoleOutput
                      + INSTALL_RESULT_LINE.arg(result) + INSTALL_LOG_RULE;
        else
            logText = readComponentLog(0, false);
        messageId = runMessageId;
        if (CLogger *logger = CGlobal::globalLogger())
            CLogger::logToAuditLog(logger, logText, result, payloadName, true, AUDIT_TO_SYSLOG_AND_HEALTH_LOG,
                                   COMPONENT_INSTALLATION_LOG_CODE);
    }
    removeUnpackedComponent(location, fileName, firmwareComponentZip);
    return returnValue;
}

int CInstall::attemptInstallation(ComponentKind kind, const QString &location, const QString &fileName,
                                  const QStringList &parameters, qint64 componentSizeBytes, int &exitStatus,
                                  QString &messageId, QString &consoleOutput)
{
    switch (kind) {
    case FirmwareComponentZip:
        return applyFirmwareComponent(location, fileName, parameters, exitStatus, messageId);
    case FirmwarePackage:
        return runFirmwarePackage(location, fileName, parameters, exitStatus, messageId, componentSizeBytes);
    case BundleZip:
        break;
    }
    // The program's own component may go back to an older build.
    QString installedName;
    if (!fileName.trimmed().contains(OWN_COMPONENT_MARKER, Qt::CaseSensitive) && isDowngrade(fileName, installedName)) {
        PEVRA_LOG(CLogger::Info, QStringLiteral("Downgrade scenario is detected.Component %1 will be uninstalled before upgrade")
                                     .arg(installedName));
        const QString uninstallLog = CGlobal::logDirectoryPath() + QLatin1Char('/')
                                     + QString(fileName).remove(ZIP_EXTENSION, Qt::CaseSensitive) + UNINSTALL_OUTPUT_SUFFIX;
        uninstallComponent(installedName, uninstallLog, UNINSTALL_MAJOR_VERSION);
    }
    return applySoftwareComponent(location, fileName, parameters, exitStatus, messageId, consoleOutput);
}

void CInstall::removeUnpackedComponent(const QString &location, const QString &fileName, bool firmwareComponentZip)
{
    if (!CGlobal::removeFile(pathInside(location, fileName)))
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to remove the file %1").arg(fileName));
    const QString unpackFolder = pathInside(location, QString(fileName).remove(ZIP_EXTENSION, Qt::CaseSensitive));
    if (QFileInfo::exists(CSystemPath::resolve(unpackFolder)) && !CGlobal::removeDirectoryRecursively(unpackFolder))
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to remove the folder %1").arg(unpackFolder));
    if (!firmwareComponentZip)
        return;
    if (CGlobal::removeDirectoryRecursively(COMPONENT_DIR))
        PEVRA_LOG(CLogger::Info, QStringLiteral("Pakto_Component folder Successfully removed "));
    else
        PEVRA_LOG(CLogger::Error, QStringLiteral("Failed to remove the folder %1").arg(COMPONENT_DIR));
}
