#include "staging/installfinishcommandexecutor.h"

#include "app/zrtoolsapplication.h"
#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/stagingdirectorycheck.h"
#include "engine/zrtrelmadapter.h"
#include "logger/logger.h"
#include "platform/clock.h"
#include "platform/global.h"
#include "platform/systempath.h"
#include "staging/installcommandexecutor.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QDir>
#include <QFileInfo>

#define FINISH_LOG(level, message)                                                                             \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level),                                \
                 "service/src/installfinishcommandexecutor", __LINE__, (message), CLogger::NoAudit)
#define FINISH_INFO(message) FINISH_LOG(CLogger::Info, message)

namespace {

const QString kBackupSettings = QStringLiteral("/usr/local/pevra/pevra_cfg_bkp.dat");
const QString kUserSettings = QStringLiteral("/usr/local/pevra/pevra_cfg.dat");
const QString kIsSelfUpdate = QStringLiteral("IsSelfUpdate");
const QString kSelfUpdateStatus = QStringLiteral("SelfUpdateStatus");
const QString kManagerPid = QStringLiteral("ZRTRELMPID");
const QString kStagingDirectory = QStringLiteral("StagingDirectory");
const QString kOwnPackage = QStringLiteral("PEVRACompName");
const QString kComponentInventory = QStringLiteral("ComponentInventory");
const int kQueuedUpdateInProgress = 88;
const int kPollMs = 10000;
const int kShowInformation = 0;
const int kShowError = 1;
// Printed, never logged: the progress dots of a wait that may last hours.
const int kPrintOnly = 3;

// A package's file name and nothing more: a name that leads elsewhere
// names no package of the staging directory.
bool isBareFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

CInstallFinishCommandExecutor::CInstallFinishCommandExecutor(
    bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
    CNORVAInterface *dataService, const CCommandExecutorSharedPtr &rebootExecutor,
    const CCommandExecutorSharedPtr &registerExecutor, const CCommandExecutorSharedPtr &verifyExecutor,
    const CCommandExecutorSharedPtr &registerProviderExecutor, const CCommandExecutorSharedPtr &installExecutor,
    const QString &returnCode, bool finishCommand, bool secondFlag, bool thirdFlag)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter), m_dataService(dataService),
      m_rebootExecutor(rebootExecutor), m_registerExecutor(registerExecutor), m_verifyExecutor(verifyExecutor),
      m_registerProviderExecutor(registerProviderExecutor), m_installExecutor(installExecutor),
      m_returnCode(returnCode), m_finishCommand(finishCommand), m_secondFlag(secondFlag), m_thirdFlag(thirdFlag)
{
}

CInstallFinishCommandExecutor::~CInstallFinishCommandExecutor() = default;

bool CInstallFinishCommandExecutor::isCommandAllowed()
{
    return true;
}

int CInstallFinishCommandExecutor::execute()
{
    const int result = finish();
    // The run's audit entries reach the audit log before the result.
    if (CLogger *logger = CGlobal::globalLogger())
        CLogger::flushAuditLog(logger);
    return result;
}

int CInstallFinishCommandExecutor::finish()
{
    if (!isCommandAllowed())
        return 1;
    if (m_finishCommand && !initializeAfterInstallation())
        return 1;
    const int updateMode = metadataInterface->refreshUpdateMode();
    FINISH_INFO(QStringLiteral("update mode is detected as : %1").arg(updateMode));
    if (updateMode == kQueuedUpdateInProgress)
        return CZRTOOLSApplication::createZolQueuedUpdateExecutor(true, metadataInterface, m_adapter, m_dataService,
                                                                  m_thirdFlag, m_returnCode);

    const QString occurredVia = metadataInterface->getString(SETTINGS_NS, QStringLiteral("InstallOrStageOccurredViaMode"));
    const QString requestStatus = metadataInterface->getString(SETTINGS_NS, QStringLiteral("RequestStatus"));
    if (sameText(requestStatus, "Installing")) {
        metadataInterface->syncFromNORVA(true, true, true, true);
        return waitForDeployCompletion();
    }
    if (sameText(requestStatus, "Staged") || sameText(requestStatus, "Scheduled")) {
        if (sameText(metadataInterface->getString(PROVIDER_NAME, kSelfUpdateStatus), "InProgress")) {
            metadataInterface->syncFromNORVA(true, true, true, true);
            updateSelfUpdateResults();
            // An operator's deploy was cut short by the program's own
            // update: it goes on with the staged components.
            if (sameText(metadataInterface->getString(PROVIDER_NAME, QStringLiteral("Mode")), "ondemand") ||
                sameText(occurredVia, "DeployedInOnDemandZolQueuedMode") ||
                sameText(occurredVia, "DeployedInOnDemandMode")) {
                if (m_installExecutor)
                    m_installExecutor->execute();
            } else {
                FINISH_INFO(QStringLiteral("Mode is not ondemand; so exiting"));
            }
        }
        return 1;
    }
    return 0;
}

int CInstallFinishCommandExecutor::importSettingsFile(const QString &path, const QString &logLine)
{
    if (!QFileInfo::exists(CSystemPath::resolve(path)))
        return 0;
    FINISH_INFO(logLine);
    return CZRTOOLSApplication::importSettingsFromBackup(isAutoMode, metadataInterface, m_adapter, m_dataService,
                                                         m_thirdFlag, path, false);
}

bool CInstallFinishCommandExecutor::initializeAfterInstallation()
{
    FINISH_INFO(QStringLiteral("Performing the initialization related to installation"));
    if (m_registerProviderExecutor)
        m_registerProviderExecutor->execute();
    const int backupResult = importSettingsFile(kBackupSettings, QStringLiteral("Importing backup config"));

    if (m_adapter && m_adapter->isRedfish() && !m_thirdFlag) {
        const QString mode = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("Mode"));
        const QString serviceState = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("ServiceState"));
        FINISH_INFO(QStringLiteral("Current Mode is %1 current service state  is %2 \n").arg(mode, serviceState));
        if (sameText(mode, "autostage") && sameText(serviceState, "Disabled"))
            CZRTOOLSApplication::setModeAutoStage(metadataInterface, m_adapter, m_dataService, m_thirdFlag, true);
    } else {
        FINISH_INFO(QStringLiteral("Mode is offline or system is not Vyr10 or above \n"));
    }

    const int userResult = importSettingsFile(kUserSettings, QStringLiteral("Importing user config"));
    // A file whose import failed stays for the next attempt.
    if (backupResult == 0 && CGlobal::removeFile(kBackupSettings))
        FINISH_INFO(QStringLiteral("Backup config file successfully deleted after import"));
    if (userResult != 0)
        return false;
    if (CGlobal::removeFile(kUserSettings))
        FINISH_INFO(QStringLiteral("User config file successfully deleted after import"));
    const QString &marker = CZRTOOLSApplication::recoveryMarkerFile();
    if (backupResult != 0 || !QFileInfo::exists(CSystemPath::resolve(marker)))
        return false;
    FINISH_INFO(QStringLiteral("Recovery file exists, removing it"));
    if (!CGlobal::removeFile(marker) || QFileInfo::exists(CSystemPath::resolve(marker)))
        return false;
    FINISH_INFO(QStringLiteral("Recovery file successfully deleted after initialisation"));
    return true;
}

int CInstallFinishCommandExecutor::waitForDeployCompletion()
{
    const bool isSelfUpdate = metadataInterface->getBool(PROVIDER_NAME, kIsSelfUpdate);
    const int managerPid = metadataInterface->getInt(PROVIDER_NAME, kManagerPid);
    const QString stagingDirectory = metadataInterface->getString(PROVIDER_NAME, kStagingDirectory);
    const bool newLayout = CZRTRELMAdapter::isNewZRTRELMBuild(stagingDirectory);
    // The manager's own deploy limit: the wait gives it no more, no less.
    const qint64 limitMs = CZRTRELMAdapter::deployLimitMs(m_thirdFlag);

    int result = 1;
    if (managerPid < 1) {
        displayMessage(QStringLiteral("Invalid TRELM pid found"), false, true, kShowError, CLogger::NoAudit);
    } else {
        const qint64 startMs = CClock::nowMs();
        FINISH_INFO(QStringLiteral("Check for TRELM PID %1").arg(managerPid));
        if (CGlobal::isProcessAlive(managerPid))
            displayMessage(QStringLiteral("Deployment in progress..."), false, false, kShowInformation,
                           CLogger::NoAudit);
        // The existence test comes first: a process already gone ends the
        // wait at once.
        while (CGlobal::isProcessAlive(managerPid) && CClock::nowMs() - startMs < limitMs) {
            FINISH_INFO(QStringLiteral("Waiting for TRELM to exit"));
            CZRTOOLSApplication::msleep(kPollMs);
            displayMessage(QStringLiteral("."), false, false, kPrintOnly, CLogger::NoAudit);
        }
        if (CClock::nowMs() - startMs < limitMs) {
            FINISH_INFO(QStringLiteral("TRELM process finished"));
            removeStagingDirectoryLock();
            result = CInstallCommandExecutor::completeDeployment(*this, metadataInterface, m_adapter, m_dataService,
                                                                 m_thirdFlag, isAutoMode, m_secondFlag,
                                                                 m_registerExecutor, m_rebootExecutor,
                                                                 m_verifyExecutor);
        } else {
            result = CInstallCommandExecutor::reportDeployTimeout(*this, newLayout);
        }
    }

    metadataInterface->setBool(PROVIDER_NAME, kIsSelfUpdate, false);
    metadataInterface->setInt(PROVIDER_NAME, kManagerPid, 0);
    const bool saveLogs = metadataInterface->getBool(SETTINGS_NS, QStringLiteral("SaveLogs"));
    const QString logsDirectory = metadataInterface->getString(PROVIDER_NAME, kStagingDirectory);
    if (isSelfUpdate && saveLogs) {
        QString archive;
        CZRTRELMAdapter::gatherlogs(QStringLiteral("Deploy"), true, true, logsDirectory, archive, false, newLayout);
    }
    return result;
}

void CInstallFinishCommandExecutor::removeStagingDirectoryLock()
{
    const QString directory = formerStagingDirectory();
    if (!QFileInfo(CSystemPath::resolve(directory)).isDir()) {
        FINISH_INFO(QStringLiteral("Old staging directory is not present"));
        return;
    }
    // The path as the log shows it; the shell gets it quoted, as one word.
    FINISH_INFO(QStringLiteral("Removing the lock created on zrpevra staging directory using %1")
                    .arg(QStringLiteral("%1 %2").arg(QStringLiteral("chattr -R -i "), directory)));
    const QString commandLine = QStringLiteral("%1 %2").arg(QStringLiteral("chattr -R -i "),
                                                            CGlobal::shellQuote(CSystemPath::resolve(directory)));
    const int exitStatus = CGlobal::executeSystemCommand(commandLine, true);
    FINISH_INFO(QStringLiteral("chattr returned %1").arg(exitStatus));
    if (exitStatus == 0)
        FINISH_INFO(QStringLiteral("zrpevra staging directory lock successfully removed"));
    else
        FINISH_INFO(QStringLiteral("Could not remove zrpevra staging directory lock"));
}

void CInstallFinishCommandExecutor::updateSelfUpdateResults()
{
    if (metadataInterface->refreshUpdateMode() == kQueuedUpdateInProgress) {
        // The queued update's executor owns the markers in that mode.
        FINISH_INFO(QStringLiteral("PEVRA is in kavalor mode, not setting self-update flag to false"));
    } else {
        CZRToolsSystemInventoryNS inventory;
        if (metadataInterface->getSystemInventory(inventory) == 0) {
            const bool success = isInstallationSuccess(m_returnCode);
            if (success) {
                metadataInterface->setBool(PROVIDER_NAME, kIsSelfUpdate, false);
                metadataInterface->setString(PROVIDER_NAME, kSelfUpdateStatus, QStringLiteral("Completed"));
            } else {
                FINISH_INFO(QStringLiteral("PEVRA installation failed"));
            }
            updatePEVRAStatus(inventory, success);
            CZRToolsSystemInventoryNS copy(inventory);
            if (metadataInterface->setSystemInventory(copy) != 0) {
                displayMessage(QStringLiteral("Failed to update deploy results"), false, true, kShowInformation,
                               CLogger::NoAudit);
                FINISH_LOG(CLogger::Error,
                           QStringLiteral("Failed to update the PEVRA deployment result in System Inventory namespace"));
            }
        } else {
            FINISH_LOG(CLogger::Error, QStringLiteral("Failed to read the System Inventory name space"));
        }
    }
    metadataInterface->setString(PROVIDER_NAME, kSelfUpdateStatus, QStringLiteral("Completed"));
    metadataInterface->setBool(PROVIDER_NAME, kIsSelfUpdate, false);
    const QString ownPackage = metadataInterface->getString(PROVIDER_NAME, kOwnPackage);
    const QString stagingDirectory = metadataInterface->getString(PROVIDER_NAME, kStagingDirectory);
    if (!isBareFileName(ownPackage)) {
        FINISH_LOG(CLogger::Error, QStringLiteral("The program's package name %1 is no file name; nothing removed")
                                       .arg(ownPackage));
        return;
    }
    CGlobal::removeFile(QDir(stagingDirectory).absoluteFilePath(ownPackage));
}

bool CInstallFinishCommandExecutor::isInstallationSuccess(const QString &returnCode)
{
    bool isNumber = false;
    const int code = returnCode.toInt(&isNumber, 10);
    return isNumber && code == 1;
}

void CInstallFinishCommandExecutor::updatePEVRAStatus(CZRToolsSystemInventoryNS &inventory, bool success)
{
    FINISH_INFO(QStringLiteral("In CInstallFinishCommandExecutor::updatePEVRAStatus()"));
    const QString ownPackage = metadataInterface->getString(PROVIDER_NAME, kOwnPackage);
    if (!markOwnPackageEntries(inventory, ownPackage, success))
        FINISH_LOG(CLogger::Error, QStringLiteral("Component inventory is empty"));
}

bool CInstallFinishCommandExecutor::markOwnPackageEntries(CHIntent &inventory, const QString &ownPackage, bool success)
{
    bool read = false;
    const HIntentList entries = inventory.getHIntentListValue(kComponentInventory, &read);
    if (!read || entries.isEmpty())
        return false;
    // An empty name would be part of every file name.
    if (ownPackage.isEmpty())
        return true;
    HIntentList updated;
    for (const HSharedPtr &stored : entries) {
        if (!stored)
            continue;
        HSharedPtr entry(new CHIntent(*stored));
        entry->setParent(nullptr);
        if (entry->getStringValue(QStringLiteral("ComponentFileName")).contains(ownPackage, Qt::CaseSensitive)) {
            if (success) {
                const QString installed = entry->getStringValue(QStringLiteral("InstalledVersion"));
                entry->setStringValue(QStringLiteral("PreviousInstalledVersion"),
                                      installed.isEmpty() ? QStringLiteral("NotInstalled") : installed);
                entry->setStringValue(QStringLiteral("InstalledVersion"),
                                      entry->getStringValue(QStringLiteral("VersionInBaseline")));
                entry->setStringValue(QStringLiteral("DeploymentResult"), QStringLiteral("Success"));
            } else {
                entry->setStringValue(QStringLiteral("InstalledVersion"), QString());
                entry->setStringValue(QStringLiteral("DeploymentResult"), QStringLiteral("Failed"));
            }
        }
        updated << entry;
    }
    inventory.setHIntentListValue(kComponentInventory, updated, true);
    return true;
}
