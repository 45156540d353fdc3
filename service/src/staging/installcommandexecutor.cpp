#include "staging/installcommandexecutor.h"

#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "engine/zrtrelmadapter.h"
#include "platform/systempath.h"
#include "shared/exportconfigcommandexecutor.h"
#include "staging/installcommandexecutorlog.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

using namespace installcommand;

namespace {

const QString kRequestStatus = QStringLiteral("RequestStatus");
const QString kAdditionalMessageIds = QStringLiteral("AdditionalMessageIDs");
const QString kOperationMode = QStringLiteral("OperationMode");
const QString kSubOperation = QStringLiteral("UpdateSubOperationAllowed");
const QString kBaselineVersion = QStringLiteral("UriBaselineVersion");
const QString kSaveLogs = QStringLiteral("SaveLogs");
const QString kDirectDeploy = QStringLiteral("DirectDeploy");
const QString kStagingDirectory = QStringLiteral("StagingDirectory");
const QString kMode = QStringLiteral("Mode");
const QString kIsSelfUpdate = QStringLiteral("IsSelfUpdate");
const QString kSelfUpdateStatus = QStringLiteral("SelfUpdateStatus");
const QString kOwnComponent = QStringLiteral("PEVRACompName");
const QString kVerify = QStringLiteral("Verify");
const QString kDeployStartTime = QStringLiteral("DeployStartTime");

const QString kInstalledPendingReboot = QStringLiteral("InstalledPendingReboot");
const QString kInstallFailed = QStringLiteral("InstallFailed");
const QString kInstalling = QStringLiteral("Installing");
const QString kOffline = QStringLiteral("Offline");
const QString kDeployOperation = QStringLiteral("Deploy");
const QString kInstallingBackup = QStringLiteral("../config/backup_cfg_installing.dat");
const QString kManagerLogDirectory = QStringLiteral("/var/log/trelm");
// The result class of a deploy that never ran: no component to name.
const int kNoRunClass = 112;

bool contains(const QString &text, const char *part)
{
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}

bool isStagingResultGood(int result)
{
    return result == Success || result == 2 || result == 3 || result == 4;
}

int runExecutor(const CCommandExecutorSharedPtr &executor)
{
    return executor ? executor->execute() : 1;
}

} // namespace

CInstallCommandExecutor::CInstallCommandExecutor(
    bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter,
    CNORVAInterface *dataService, const CCommandExecutorSharedPtr &stageExecutor,
    const CCommandExecutorSharedPtr &rebootExecutor, const CCommandExecutorSharedPtr &registerExecutor,
    const CCommandExecutorSharedPtr &verifyExecutor, const CSecurityUtilitySharedPtr &securityUtility,
    bool rebootAfterDeploy, bool quessaFlag)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter), m_dataService(dataService),
      m_stageExecutor(stageExecutor), m_rebootExecutor(rebootExecutor), m_registerExecutor(registerExecutor),
      m_verifyExecutor(verifyExecutor), m_securityUtility(securityUtility), m_rebootAfterDeploy(rebootAfterDeploy),
      m_quessaFlag(quessaFlag)
{
}

CInstallCommandExecutor::~CInstallCommandExecutor() = default;

bool CInstallCommandExecutor::isCommandAllowed()
{
    const bool offlineMode = metadataInterface->getString(SETTINGS_NS, kOperationMode) == kOffline;
    if (!m_quessaFlag) {
        if (offlineMode) {
            show(*this,
                 QStringLiteral("Mode is recognised as Offline, but the Environment is Online. Command will not proceed"),
                 ShowError);
            return false;
        }
    } else {
        if (!offlineMode) {
            show(*this, QStringLiteral("Mode is recognised as Online but Environment is Offline. Command will not proceed"),
                 ShowError);
            return false;
        }
        INSTALL_LOG(CLogger::Info, QStringLiteral("Deploy Command, Mode is recognised as Offline"));
        if (metadataInterface->setString(PROVIDER_NAME, kVerify, QStringLiteral("noVerify")) == 0)
            INSTALL_LOG(CLogger::Info, QStringLiteral("successfully set verify field to noverify\n"));
    }

    const QString state = metadataInterface->getString(SETTINGS_NS, kRequestStatus);
    const bool acceptable = sameText(state, "Pending") || sameText(state, "Staged") || sameText(state, "Scheduled")
                            || (m_rebootAfterDeploy && sameText(state, "InstalledPendingReboot"));
    if (!acceptable) {
        show(*this, QStringLiteral("Current deploy status is %1. Deployment not allowed").arg(state));
        return false;
    }
    if (CGlobal::isZRTRELMServiceRunning()) {
        show(*this, QStringLiteral("An instance of TRELM is already running. Deployment not allowed"));
        return false;
    }

    const QString mode = metadataInterface->getString(PROVIDER_NAME, kMode);
    const QString instruction = metadataInterface->getString(SETTINGS_NS, kSubOperation);
    if (!contains(mode, "Auto"))
        return true;
    if (contains(instruction, "Ignore"))
        return true;
    // The gate keeps the request's state and only says what holds it.
    if (contains(instruction, "Deploy") || contains(instruction, "Stage")) {
        if (contains(mode, "Deploy"))
            return true;
        recordStatus(*this, state, HigherPEVRAModeIsNeeded);
        return false;
    }
    recordStatus(*this, state, WaitingForUpdateManagerInstruction);
    return false;
}

int CInstallCommandExecutor::reportCommandNotAllowed()
{
    if (!CGlobal::isZRTRELMServiceRunning())
        return 15;
    return setAdditionalMessageIDs(MessageCodeList{TrelmRunningInstanceFound}) == 0 ? TrelmRunningInstanceFound : 1;
}

int CInstallCommandExecutor::execute()
{
    bool newLayout = false;
    bool gatherLogs = true;
    const int result = runCommand(newLayout, gatherLogs);
    if (gatherLogs)
        gatherDeployLogs(metadataInterface, newLayout);
    return result;
}

int CInstallCommandExecutor::runCommand(bool &newLayout, bool &gatherLogs)
{
    if (!isCommandAllowed()) {
        gatherLogs = false;
        return reportCommandNotAllowed();
    }
    QString state = metadataInterface->getString(SETTINGS_NS, kRequestStatus);
    const QStringList pending =
        metadataInterface->getMessageIDs(metadataInterface->getHIntentList(SETTINGS_NS, kAdditionalMessageIds));
    const QString stagingDirectory = metadataInterface->getString(PROVIDER_NAME, kStagingDirectory);

    if (sameText(state, "InstalledPendingReboot"))
        return m_rebootAfterDeploy ? runExecutor(m_rebootExecutor) : 1;

    int result = stageIfRequested(state, pending);
    if (!isStagingResultGood(result)) {
        show(*this, QStringLiteral("Staging failed; could not proceed to deploy"), ShowError);
        return result;
    }

    recordDeployStart();
    state = metadataInterface->getString(SETTINGS_NS, kRequestStatus);
    if (!sameText(state, "Staged") && !sameText(state, "Scheduled"))
        return result;

    const QString instruction = metadataInterface->getString(SETTINGS_NS, kSubOperation);
    if (!contains(instruction, "Ignore") && !contains(instruction, "Deploy")) {
        INSTALL_LOG(CLogger::Info,
                    QStringLiteral("Deploy is not performed since the updatesuboperationallowed is %1").arg(instruction));
        recordStatus(*this, state, WaitingForUpdateManagerInstruction);
        gatherLogs = false;
        return result;
    }

    if (!isAutoMode && metadataInterface->isScheduleActive())
        show(*this, QStringLiteral("There is a schedule deploy pending. Schedule deploy will be ignored and OnDemand "
                                   "deploy will start."));

    if (metadataInterface->getBool(PROVIDER_NAME, kIsSelfUpdate)) {
        result = handleSelfUpdate(stagingDirectory);
        if (result == 33)
            result = recordFailure(*this, kInstallFailed, CompSecurityVerficationFailed,
                                   QStringLiteral("Signature verification of components failed; Staging Failed"));
        return result;
    }

    const int written = recordStatus(*this, kInstalling, Success);
    if (written != 0)
        return written;
    return deployStagedBaseline(stagingDirectory, newLayout);
}

int CInstallCommandExecutor::stageIfRequested(const QString &requestStatus, const QStringList &pendingMessageIds)
{
    QString retryAtSchedule;
    CGlobal::getMessageIdForEvent(RetryStageAtScheduleTime, retryAtSchedule);
    const bool needed = sameText(requestStatus, "Pending")
                        || (sameText(requestStatus, "Scheduled")
                            && pendingMessageIds.contains(retryAtSchedule, Qt::CaseInsensitive));
    if (!needed)
        return Success;
    setGranularStatus(PendingRequestAccepted, QString(), false);
    const int result = runExecutor(m_stageExecutor);
    INSTALL_LOG(CLogger::Info, QStringLiteral("In CInstallCommandExecutor::execute(); After stage retCode=%1").arg(result));
    return result;
}

void CInstallCommandExecutor::recordDeployStart()
{
    CZRToolsSystemInventoryNS inventory;
    metadataInterface->getSystemInventory(inventory);
    const QString start = QDateTime::currentDateTime().toString(timeFormat());
    INSTALL_LOG(CLogger::Info, QStringLiteral("Deploy Start time - %1").arg(start));
    inventory.setStringValue(kDeployStartTime, start);
    if (metadataInterface->setSystemInventory(inventory) != 0)
        INSTALL_LOG(CLogger::Error, QStringLiteral("Updating inventory results to systeminventory failed"));
}

int CInstallCommandExecutor::deployStagedBaseline(const QString &stagingDirectory, bool &newLayout)
{
    show(*this, QStringLiteral("Deploying using baseline %1")
                    .arg(metadataInterface->getString(SETTINGS_NS, kBaselineVersion)));
    newLayout = CZRTRELMAdapter::isNewZRTRELMBuild(stagingDirectory);
    if (stagingDirectory.isEmpty() || !QFileInfo(CSystemPath::resolve(stagingDirectory)).isDir())
        return recordFailure(*this, kInstallFailed, StagingDirectoryValidationFailed,
                             QStringLiteral("Staging directory does not exists; deploy failed"),
                             MessageCodeList{StagingDirectoryValidationFailedDetail},
                             MessageArgumentLists{QStringList{stagingDirectory}});

    CZRTRELMAdapter managerAdapter(stagingDirectory, stagingDirectory, metadataInterface, m_quessaFlag, newLayout);
    if (!verifyStagedFiles(managerAdapter))
        return recordFailure(
            *this, kInstallFailed, InstallFailedDueToMissingFiles,
            QStringLiteral("Deployment failed due to missing TRELM files/components in the staging directory"));

    const int versionCode = managerAdapter.getZRTRELMVersion();
    if (versionCode != 0)
        return reportManagerVersionFailure(versionCode);

    if (CZRTRELMAdapter::removeExecutionDetailsFiles())
        INSTALL_LOG(CLogger::Info,
                    QStringLiteral("Failed to remove TRELM_Execution_Details.xml from path %1\n").arg(kManagerLogDirectory));
    // An earlier run's report would be read as this run's outcome.
    if (CZRTRELMAdapter::removeInstallDetailsFile(newLayout)) {
        INSTALL_LOG(CLogger::Error, QStringLiteral("Failed to remove %1\n")
                                        .arg(CZRTRELMAdapter::getInstallDetailsFilePath(newLayout)));
        return reportDeployFailure(*this, newLayout, kNoRunClass, QStringList());
    }
    removeBaselineDatabaseJournals(stagingDirectory, managerAdapter);

    // The manager's run may replace the program's own settings; the run's
    // end imports them again from here. A host that never had a backup has
    // no directory for it yet, and the export does not make one.
    const QString backupPath = CGlobal::logDirectoryPath() + QLatin1Char('/') + kInstallingBackup;
    QDir().mkpath(CSystemPath::resolve(QFileInfo(backupPath).path()));
    CExportConfigCommandExecutor::createBackupExportExecutor(isAutoMode, true, kInstallingBackup, metadataInterface, true)
        ->execute();
    return runDeploy(managerAdapter);
}

bool CInstallCommandExecutor::verifyStagedFiles(CZRTRELMAdapter &managerAdapter)
{
    setGranularStatus(VerifyStagedFiles, QString(), false);
    // compareZRTRELMFiles answers whether a manager file is missing.
    const bool managerFilesPresent = !managerAdapter.compareZRTRELMFiles();
    if (metadataInterface->getBool(SETTINGS_NS, kDirectDeploy))
        return managerFilesPresent;
    CZRToolsSystemInventoryNS inventory;
    if (metadataInterface->getSystemInventory(inventory) != 0)
        return false;
    QStringList excused;
    if (sameText(metadataInterface->getString(PROVIDER_NAME, kSelfUpdateStatus), "Completed"))
        excused << metadataInterface->getString(PROVIDER_NAME, kOwnComponent);
    const bool componentsPresent = managerAdapter.compareComponents(inventory, excused) == 0;
    return managerFilesPresent && componentsPresent;
}

int CInstallCommandExecutor::reportManagerVersionFailure(int versionCode)
{
    QString shown;
    switch (versionCode) {
    case ZRTRELMVersionMismatch:
        shown = QStringLiteral("Version of TRELM in the baseline ISO is lower than 7.4; Deploy Failed");
        break;
    case TRELMVersionMismatchInHighSecurityMode:
        shown = QStringLiteral("Version of TRELM in the baseline ISO is lower than 8.1.0; in higher security modes, "
                               "the minimum required version of TRELM is 8.1.0; Deploy Failed");
        break;
    case ZRTRELMExecutionError:
    case TRELMExecutionError:
        shown = QStringLiteral("Unable to execute TRELM to verify TRELM version; Deploy Failed");
        break;
    default:
        return 1;
    }
    return recordFailure(*this, kInstallFailed, versionCode, shown);
}

void CInstallCommandExecutor::removeBaselineDatabaseJournals(const QString &stagingDirectory,
                                                             CZRTRELMAdapter &managerAdapter)
{
    const QString database = stagingDirectory + QStringLiteral("/db/BaselineDB.pdb");
    if (!QFileInfo::exists(CSystemPath::resolve(database)))
        return;
    QString databaseDirectory;
    if (!managerAdapter.getZRTRELMDbPath(isAutoMode, databaseDirectory)
        || !managerAdapter.removeDatabaseJournalFiles(databaseDirectory))
        INSTALL_LOG(CLogger::Info, QStringLiteral("Unable to remove .db and .shm files\n"));
}

int CInstallCommandExecutor::runDeploy(CZRTRELMAdapter &managerAdapter)
{
    INSTALL_LOG(CLogger::Info, QStringLiteral("Calling install() in zrtrelm adapter\n"));
    setGranularStatus(LaunchTRELMInstall, QString(), false);
    // The run's own code decides nothing: the install details tell the outcome.
    const int runCode = managerAdapter.install();
    INSTALL_LOG_AUDIT(CLogger::Info, QStringLiteral("install() returned retCode=%1\n").arg(runCode), CLogger::RunAudit);
    return completeDeployment(*this, metadataInterface, m_adapter, m_dataService, m_quessaFlag, isAutoMode,
                              m_rebootAfterDeploy, m_registerExecutor, m_rebootExecutor, m_verifyExecutor);
}

void CInstallCommandExecutor::gatherDeployLogs(CPEVRAMetadataInterface *metadata, bool newLayout)
{
    const bool saveLogs = metadata->getBool(SETTINGS_NS, kSaveLogs);
    const bool selfUpdate = metadata->getBool(PROVIDER_NAME, kIsSelfUpdate);
    const QString stagingDirectory = metadata->getString(PROVIDER_NAME, kStagingDirectory);
    if (m_quessaFlag || selfUpdate || !saveLogs)
        return;
    QString archivePath;
    CZRTRELMAdapter::gatherlogs(kDeployOperation, true, true, stagingDirectory, archivePath, false, newLayout);
}

int CInstallCommandExecutor::reportDeployFailure(CCommandExecutor &acting, bool newLayout, int resultClass,
                                                 const QStringList &failedComponents)
{
    const int code = newLayout ? TRELMDeploymentFailed : ZRTRELMDeploymentFailed;
    MessageCodeList codes;
    MessageArgumentLists arguments;
    QString managerCode;
    if (resultClass == 7) {
        codes << ComponentFailedToDeploy;
        arguments << (failedComponents.isEmpty() ? QStringList()
                                                 : QStringList{failedComponents.join(QLatin1Char(','))});
    } else {
        managerCode = CZRTRELMAdapter::readExecutionDetails();
    }
    return recordFailure(acting, kInstallFailed, code, QStringLiteral("Deployment Failed"), codes, arguments,
                         managerCode);
}

int CInstallCommandExecutor::reportDeployTimeout(CCommandExecutor &acting, bool newLayout)
{
    show(acting, QStringLiteral("TRELM process is still running after 6 hour; timeout happened"), ShowError);
    return recordFailure(acting, kInstallFailed, newLayout ? TRELMDeploymentFailed : ZRTRELMDeploymentFailed,
                         QStringLiteral("Deployment Failed"));
}
