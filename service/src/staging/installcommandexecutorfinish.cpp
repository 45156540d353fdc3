// What follows the update manager's deploy run: the settings restored, the
// manager's results in the system inventory, the request's next state by the
// deploy result class, the results file, the registration for the
// verification after the reboot, the reboot or the verify run; and the
// self-update branch, which runs instead of the manager.
#include "staging/installcommandexecutor.h"

#include "app/zrtoolsapplication.h"
#include "constants/dataservice.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "engine/zrtrelmadapter.h"
#include "platform/systempath.h"
#include "shared/applicationwait.h"
#include "shared/report.h"
#include "staging/installcommandexecutorlog.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <optional>
#include <stdexcept>

using namespace installcommand;

namespace {

const QString kRequestStatus = QStringLiteral("RequestStatus");
const QString kSubOperation = QStringLiteral("UpdateSubOperationAllowed");
const QString kStagingDirectory = QStringLiteral("StagingDirectory");
const QString kMode = QStringLiteral("Mode");
const QString kVerify = QStringLiteral("Verify");
const QString kLastBootUptime = QStringLiteral("LastBootUptime");
const QString kWaitTime = QStringLiteral("WaitTimeInSeconds");
const QString kSelfUpdateStatus = QStringLiteral("SelfUpdateStatus");
const QString kOwnComponent = QStringLiteral("PEVRACompName");
const QString kDeployStartTime = QStringLiteral("DeployStartTime");
const QString kDeployEndTime = QStringLiteral("DeployEndTime");
const QString kTotalDeployTime = QStringLiteral("TotalDeployTimeInSecs");
const QString kFailedComponents = QStringLiteral("FailedComponents");

const QString kInstalledPendingReboot = QStringLiteral("InstalledPendingReboot");
const QString kActivating = QStringLiteral("Activating");
const QString kActivated = QStringLiteral("Activated");
const QString kActivateFailed = QStringLiteral("ActivateFailed");
const QString kResultsFileName = QStringLiteral("pevra_deploy_results.txt");
const QString kResultsUpdateFailed = QStringLiteral("Failed to update deploy results");
const QString kOfflineActivated =
    QStringLiteral("Deploy finished, putting the F/W deployment status to ACTIVATED since Mode is Offline");

const int kReportMissingClass = 1;
const int kRebootRequiredClass = 3;
const int kSelfUpdateRefused = 33;

int runExecutor(const CCommandExecutorSharedPtr &executor)
{
    return executor ? executor->execute() : 1;
}

// A file name inside the staging directory, nothing that leads out of it
// or names the directory itself.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

int CInstallCommandExecutor::completeDeployment(CCommandExecutor &acting, CPEVRAMetadataInterface *metadata,
                                                CNORVAAdapter *adapter, CNORVAInterface *dataService,
                                                bool quessaFlag, bool isAutoMode, bool rebootAfterDeploy,
                                                const CCommandExecutorSharedPtr &registerExecutor,
                                                const CCommandExecutorSharedPtr &rebootExecutor,
                                                const CCommandExecutorSharedPtr &verifyExecutor)
{
    if (adapter)
        CZRTOOLSApplication::importInstallingBackup(isAutoMode, metadata, adapter, dataService, quessaFlag);

    const QString stagingDirectory = metadata->getString(PROVIDER_NAME, kStagingDirectory);
    QString message;
    QStringList failedComponents;
    const int resultClass = recordDeployResults(stagingDirectory, quessaFlag, metadata, message, failedComponents);
    show(acting, message);

    if (resultClass == 2 || resultClass == 4) {
        if (quessaFlag) {
            INSTALL_LOG(CLogger::Info, kOfflineActivated);
            message.clear();
            recordActivationResults(stagingDirectory, metadata, message);
            show(acting, message);
            const int written = recordStatus(acting, kActivated, Success);
            waitForInventoryReaders(dataService);
            return written;
        }
        // Not final until the verify run has seen what was installed.
        recordStatus(acting, kActivating, Success);
        INSTALL_LOG(CLogger::Info, QStringLiteral("reboot not required"));
        INSTALL_LOG(CLogger::Info, QStringLiteral("verifying before moving the state to activated"));
        show(acting, QStringLiteral("Deployment successful"));
        message.clear();
        writeDeployResultsFile(metadata, message);
        show(acting, message);
        const int verified = runExecutor(verifyExecutor);
        if (verified == Success) {
            const int written = recordStatus(acting, kActivated, Success);
            return written != 0 ? written : Success;
        }
        const int written = recordStatus(acting, kActivateFailed, verified);
        return written != 0 ? written : ActivationFailed;
    }

    if (resultClass != kRebootRequiredClass) {
        const bool newLayout = CZRTRELMAdapter::isNewZRTRELMBuild(stagingDirectory);
        INSTALL_LOG(CLogger::Info,
                    QStringLiteral("Failed Components are ") + failedComponents.join(QLatin1Char(',')));
        const int code = reportDeployFailure(acting, newLayout, resultClass, failedComponents);
        if (quessaFlag)
            waitForInventoryReaders(dataService);
        return code;
    }

    if (quessaFlag) {
        INSTALL_LOG(CLogger::Info, kOfflineActivated);
        message.clear();
        recordActivationResults(stagingDirectory, metadata, message);
        show(acting, message);
        saveLastBootUptime(metadata);
        const int written = recordStatus(acting, kActivated, Success);
        if (written != 0) {
            waitForInventoryReaders(dataService);
            return written;
        }
    } else {
        saveLastBootUptime(metadata);
        const QString instruction = metadata->getString(SETTINGS_NS, kSubOperation);
        const QString mode = metadata->getString(PROVIDER_NAME, kMode);
        int written = 0;
        if (sameText(mode, "autodeploy") && instruction.contains(QLatin1String("reboot"), Qt::CaseInsensitive)) {
            INSTALL_LOG(CLogger::Info, QStringLiteral("Higher PEVRA mode is needed to perform reboot"));
            written = recordStatus(acting, kInstalledPendingReboot, HigherPEVRAModeIsNeeded);
        } else {
            written = recordStatus(acting, kInstalledPendingReboot, Success);
        }
        if (written != 0)
            return written;
    }

    show(acting, QStringLiteral("Deployment successful"));
    show(acting, QStringLiteral("Reboot required"));
    message.clear();
    writeDeployResultsFile(metadata, message);
    show(acting, message);
    message.clear();
    registerServiceForAutoVerify(metadata, message, registerExecutor, dataService);
    show(acting, message);
    const int result = rebootAfterDeploy ? runExecutor(rebootExecutor) : Success;
    if (quessaFlag)
        waitForInventoryReaders(dataService);
    return result;
}

int CInstallCommandExecutor::recordDeployResults(const QString &stagingDirectory, bool quessaFlag,
                                                 CPEVRAMetadataInterface *metadata, QString &message,
                                                 QStringList &failedComponents)
{
    const bool newLayout = CZRTRELMAdapter::isNewZRTRELMBuild(stagingDirectory);
    CZRTRELMAdapter managerAdapter(stagingDirectory, stagingDirectory, metadata, quessaFlag, newLayout);
    CZRToolsSystemInventoryNS inventory;
    const bool read = metadata->getSystemInventory(inventory) == 0;

    bool hasStart = false;
    const QString startText = inventory.getStringValue(kDeployStartTime, &hasStart);
    const QDateTime start = hasStart ? QDateTime::fromString(startText, timeFormat()) : QDateTime();
    const QDateTime end = QDateTime::currentDateTime();
    const qint64 seconds = start.isValid() ? start.msecsTo(end) / 1000 : 0;
    inventory.setLongLongValue(kTotalDeployTime, seconds);
    inventory.setStringValue(kDeployEndTime, end.toString(timeFormat()));
    INSTALL_LOG(CLogger::Info, QStringLiteral("Deploy End time - %1").arg(end.toString(timeFormat())));
    INSTALL_LOG_AUDIT(CLogger::Info, QStringLiteral("Total Deploy time - %1").arg(seconds), CLogger::RunAudit);

    const int resultClass = managerAdapter.updateDeployResults(inventory);
    INSTALL_LOG(CLogger::Info, QStringLiteral("Return code from TRELM %1\n").arg(resultClass));
    // The adapter's list of failed names is the caller's, never stored.
    if (inventory.hasMember(kFailedComponents)) {
        failedComponents = inventory.getStringListValue(kFailedComponents);
        inventory.removeMember(kFailedComponents);
    }

    if (read) {
        if (resultClass == kReportMissingClass) {
            message = kResultsUpdateFailed;
            INSTALL_LOG(CLogger::Error, QStringLiteral("Failed to update the System Inventory name space after deploy\n"));
        } else if (metadata->setSystemInventory(inventory) != 0) {
            message = kResultsUpdateFailed;
            INSTALL_LOG(CLogger::Error,
                        QStringLiteral("Failed to update the deployment result in System Inventory namespace\n"));
        }
    }
    if (CGlobal::globalLogger())
        CLogger::flushAuditLog(CGlobal::globalLogger());
    return resultClass;
}

void CInstallCommandExecutor::recordActivationResults(const QString &stagingDirectory,
                                                      CPEVRAMetadataInterface *metadata, QString &message)
{
    CZRTRELMAdapter managerAdapter(stagingDirectory, stagingDirectory, metadata, false, false);
    CZRToolsSystemInventoryNS inventory;
    if (metadata->getSystemInventory(inventory) != 0) {
        message = QStringLiteral("Failed to update activation results");
        INSTALL_LOG(CLogger::Error, QStringLiteral("Failed to read the System Inventory name space\n"));
        return;
    }
    if (managerAdapter.updateActivationResults(inventory, false) == 0 && metadata->setSystemInventory(inventory) != 0)
        INSTALL_LOG(CLogger::Error, QStringLiteral("Failed to update the System Inventory name space after activation\n"));
}

void CInstallCommandExecutor::writeDeployResultsFile(CPEVRAMetadataInterface *metadata, QString &message)
{
    const QString directory = CGlobal::logDirectoryPath() + QStringLiteral("/logs");
    const QString path = directory + QLatin1Char('/') + kResultsFileName;
    // A first deploy finds no "logs" directory yet.
    QDir().mkpath(CSystemPath::resolve(directory));
    {
        CReport report(metadata, path, true);
        report.generateReport(false);
    }
    message = QFileInfo::exists(CSystemPath::resolve(path))
                  ? QStringLiteral("For more details use pevra -status command or review %1").arg(path)
                  : QStringLiteral("For more details use pevra -status command");
}

void CInstallCommandExecutor::saveLastBootUptime(CPEVRAMetadataInterface *metadata)
{
    QDateTime bootTime;
    CGlobal::getSystemUptime(bootTime);
    const QString text = bootTime.isValid() ? bootTime.toString(timeFormat()) : QString();
    INSTALL_LOG(CLogger::Info, QStringLiteral("Last boot uptime detected as %1. Saving it in NORVA\n").arg(text));
    metadata->setString(PROVIDER_NAME, kLastBootUptime, text);
}

void CInstallCommandExecutor::registerServiceForAutoVerify(CPEVRAMetadataInterface *metadata, QString &message,
                                                           const CCommandExecutorSharedPtr &registerExecutor,
                                                           CNORVAInterface *dataService)
{
    QString verify;
    if (dataService) {
        // A controller without the member must not cost the deploy its
        // reboot and its exit status: nothing is registered then.
        try {
            std::optional<QString> etag;
            verify = dataService->getString(PROVIDER_NAME, kVerify, etag);
        } catch (const std::exception &error) {
            INSTALL_LOG(CLogger::Error, QString::fromStdString(error.what()));
        }
    }
    INSTALL_LOG(CLogger::Info, QStringLiteral("auto verify is :%1 \n").arg(verify));
    const QString mode = metadata->getString(PROVIDER_NAME, kMode);
    const QString state = metadata->getString(SETTINGS_NS, kRequestStatus);
    INSTALL_LOG(CLogger::Info, QStringLiteral("status is :%1 \n").arg(state));
    if (!mode.contains(QLatin1String("ondemand"), Qt::CaseInsensitive) || !sameText(verify, "autoVerify")
        || (!sameText(state, "InstalledPendingReboot") && !sameText(state, "Activating")))
        return;
    message = QStringLiteral("Registering PEVRA service for autoVerification");
    if (runExecutor(registerExecutor) == 0)
        INSTALL_LOG(CLogger::Info, QStringLiteral("Successfully installed the service"));
}

void CInstallCommandExecutor::waitForInventoryReaders(CNORVAInterface *dataService)
{
    int seconds = 0;
    if (dataService) {
        // As with Verify: a missing member means no wait, not a lost deploy.
        try {
            std::optional<QString> etag;
            seconds = dataService->getInt(SETTINGS_NS, kWaitTime, etag);
        } catch (const std::exception &error) {
            INSTALL_LOG(CLogger::Error, QString::fromStdString(error.what()));
        }
    }
    INSTALL_LOG(CLogger::Info,
                QStringLiteral("Waiting for %1 seconds for the client to read system inventory results").arg(seconds));
    // In 64 bits: a large number of seconds times 1000 does not fit in 32.
    if (seconds > 0)
        CApplicationWait::msleep(static_cast<qint64>(seconds) * 1000);
}

int CInstallCommandExecutor::handleSelfUpdate(const QString &stagingDirectory)
{
    if (sameText(metadataInterface->getString(PROVIDER_NAME, kSelfUpdateStatus), "Pending")) {
        INSTALL_LOG_AUDIT(CLogger::Info, QStringLiteral("Self-update is Pending; Running PEVRA component for self-update"),
                          CLogger::RunAudit);
        return startSelfUpdate(stagingDirectory);
    }
    INSTALL_LOG_AUDIT(CLogger::Info, QStringLiteral("Self-update is in progress; doing nothing"), CLogger::RunAudit);
    return 0;
}

int CInstallCommandExecutor::startSelfUpdate(const QString &stagingDirectory)
{
    const QString name = metadataInterface->getString(PROVIDER_NAME, kOwnComponent);
    // The name comes from the controller: one that is no plain file name
    // would have another file checked, or the directory itself.
    if (!isPlainFileName(name) || !m_securityUtility
        || m_securityUtility->checkRpmSignature(stagingDirectory + QLatin1Char('/') + name) != 0) {
        INSTALL_LOG(CLogger::Error, QStringLiteral("Component verification failed for %1").arg(name));
        return kSelfUpdateRefused;
    }
    CGlobal::resetComponentBuildCache();
    INSTALL_LOG_AUDIT(CLogger::Info, QStringLiteral("Setting SelfUpdateStatus to InProgress"), CLogger::RunAudit);
    metadataInterface->setString(PROVIDER_NAME, kSelfUpdateStatus, QStringLiteral("InProgress"));
    show(*this, QStringLiteral("Another version of PEVRA is about to get deployed. PEVRA will now exit for self-update. "
                               "Use status command after sometime to know the deployment status"));
    return 0;
}
