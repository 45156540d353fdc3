// Phase C of a stage run: the components into the staging directory, the
// update manager's stage run on what is left of the staging limit, the
// final state of the request, and the inventory with the stage record.
#include "staging/stagecommandexecutor.h"

#include "constants/dataservice.h"
#include "constants/messagecode.h"
#include "dataservice/pevrametadatainterface.h"
#include "engine/zrtrelmadapter.h"
#include "platform/directoryhandle.h"
#include "platform/systempath.h"
#include "staging/stagecomponentsupport.h"
#include "state/zrtoolssysteminventoryns.h"

#include <QFileInfo>

namespace {

const QString kDirectDeploy = QStringLiteral("DirectDeploy");
const QString kUpdateSubOperationAllowed = QStringLiteral("UpdateSubOperationAllowed");
const QString kUriBaselineVersion = QStringLiteral("UriBaselineVersion");
const QString kMode = QStringLiteral("Mode");
const QString kIsSelfUpdate = QStringLiteral("IsSelfUpdate");
const QString kPevraCompName = QStringLiteral("PEVRACompName");
const QString kSelfUpdateStatus = QStringLiteral("SelfUpdateStatus");
const QString kDatabaseDirectory = QStringLiteral("db");
const QString kBaselineDatabase = QStringLiteral("db/BaselineDB.pdb");
const QString kSignatureFailed = QStringLiteral("Signature verification of components failed; Staging Failed");
const QString kTimeFormat = QStringLiteral("yyyyMMddhhmmss");

// The manager's stage run needs at least this much of the staging limit.
const qint64 kMinimumStageRunMs = 300000;

bool inventoryCompleted(int result)
{
    return result == 2 || result == 3 || result == 4;
}

void logFailedDeletion(const QString &what)
{
    STAGE_LOG(CLogger::Error, QStringLiteral("Failed to delete %1.").arg(what));
}

// The self-discovery packages were copied for their signature check only;
// the applicable ones come again after the manager's run.
void removeSelfDiscoveryCopies(const QString &staging, const QStringList &components)
{
    const QStringList bundles = stagecomponents::listDirectory(staging, QStringList{stagecomponents::BUNDLE_PATTERN}, false);
    if (!bundles.isEmpty() && !CGlobal::removeFile(stagecomponents::joinPath(staging, bundles.first())))
        logFailedDeletion(stagecomponents::BUNDLE_PATTERN);
    const QString database = stagecomponents::joinPath(staging, kDatabaseDirectory);
    if (QFileInfo(CSystemPath::resolve(database)).isDir() && !CGlobal::removeDirectoryTree(database))
        logFailedDeletion(database);
    for (const QString &name : components) {
        if (!stagecomponents::isUsableFileName(name, QStringLiteral("self discovery component")))
            continue;
        if (!CGlobal::removeFile(stagecomponents::joinPath(staging, name)))
            logFailedDeletion(name);
        const QString configuration = stagecomponents::joinPath(staging, name.section(QLatin1Char('.'), 0, 0) + QStringLiteral("_conf"));
        if (QFileInfo(CSystemPath::resolve(configuration)).isDir() && !CGlobal::removeDirectoryTree(configuration))
            logFailedDeletion(configuration);
    }
}

} // namespace

int CStageCommandExecutor::stageComponents(CStageRunContext &context)
{
    CZRTRELMAdapter *manager = context.managerAdapter.get();
    const QString &staging = context.stagingDirectory;
    const bool offline = m_quessaFlag;
    const bool olderOnline = !offline && !context.newManagerBuild;

    context.directDeploy = m_metadataInterface->getBool(SETTINGS_NS, kDirectDeploy);
    const bool copyFirst = olderOnline ? !(context.selfDiscovery && context.selfDiscoveryComponents.isEmpty()
                                           && !context.directDeploy)
                                       : context.directDeploy;
    if (copyFirst) {
        const int copied =
            copyComponentsToStaging(context.imageRoot, staging, context.installSet, context.selfDiscoveryComponents,
                                    context.directDeploy, context.newManagerBuild, context.noComponents);
        int checked = copied;
        if (copied == Success && !context.noComponents)
            checked = olderOnline ? m_securityUtility->verifyComponentList(staging) : 0;
        if (!context.selfDiscoveryComponents.isEmpty())
            removeSelfDiscoveryCopies(staging, context.selfDiscoveryComponents);
        if (copied != Success || context.noComponents)
            return context.result = copied;
        if (checked != 0) {
            context.managerStaged = false;
            return context.result = recordSignatureFailure();
        }
    }

    displayMessage(QStringLiteral("Analyzing applicable components..."), true, true, stagecommand::ShowInformation, CLogger::NoAudit);
    QString bundleVersion;
    if (manager && manager->getBundleVersion(bundleVersion) == 0) {
        context.bundleVersion = bundleVersion;
        m_metadataInterface->setString(SETTINGS_NS, kUriBaselineVersion, bundleVersion);
    } else {
        m_metadataInterface->setString(SETTINGS_NS, kUriBaselineVersion, QStringLiteral("Unknown"));
    }

    if (QFileInfo::exists(CSystemPath::resolve(stagecomponents::joinPath(staging, kBaselineDatabase)))) {
        QString databasePath;
        if (!manager || !manager->getZRTRELMDbPath(isAutoMode, databasePath)
            || !manager->removeDatabaseJournalFiles(databasePath))
            STAGE_LOG(CLogger::Info, QStringLiteral("Unable to remove .pdb-wal and .pdb-shm files\n"));
    }

    const qint64 remainingMs = STAGING_TIME_LIMIT_MS - CGlobal::stagingTimerElapsedMs();
    STAGE_LOG(CLogger::Info, QStringLiteral("Remaining time = %1").arg(remainingMs));
    int result = StagingTimeOutOccurred;
    if (remainingMs > kMinimumStageRunMs) {
        if (!context.directDeploy) {
            setGranularStatus(LaunchTRELMStaging, QString(), true);
            result = manager ? manager->stage(context.installSet, context.selfUpdate, context.ownComponentName,
                                              static_cast<int>(remainingMs))
                             : 1;
            STAGE_LOG(CLogger::Info, QStringLiteral("selfupdateflag=%1 pevracomponentname=%2")
                                                    .arg(context.selfUpdate ? 1 : 0)
                                                    .arg(context.ownComponentName));
            if (manager)
                setFailedDependencies(manager->hasFailedDependencies(), manager->getFailedDependencyComponents());
        } else {
            context.selfUpdate = m_metadataInterface->getBool(PROVIDER_NAME, kIsSelfUpdate);
            context.ownComponentName = m_metadataInterface->getString(PROVIDER_NAME, kPevraCompName);
            STAGE_LOG(CLogger::Info, QStringLiteral("ISSELFUPDATE=%1 PEVRACOMPNAME=%2")
                                                    .arg(context.selfUpdate ? 1 : 0)
                                                    .arg(context.ownComponentName));
            result = 2;
        }
    }
    STAGE_LOG_AUDIT(CLogger::Info, QStringLiteral("stage() returned retCode=%1").arg(result),
                               CLogger::RunAudit);

    if (!inventoryCompleted(result)) {
        QString state = stagecomponents::STAGE_FAILED;
        const qint64 elapsedMs = CGlobal::stagingTimerElapsedMs();
        if (result == StagingTimeOutOccurred || elapsedMs > STAGING_TIME_LIMIT_MS) {
            STAGE_LOG(CLogger::Error, QStringLiteral("TimeOut occured; total time elapsed = %1 minutes, staging "
                                                                "allowed time = 120 minutes")
                                                     .arg(elapsedMs / 60000));
            result = setStageStatus(state, QStringLiteral("TRELM Inventory could not be completed successfully because of "
                                                          "time out occured; Staging Failed"),
                                    StagingTimeOutOccurred, false, NO_ADDITIONAL_MESSAGE);
        } else {
            const QString managerError = CZRTRELMAdapter::readExecutionDetails();
            result = setStageStatus(state, QStringLiteral("TRELM Inventory could not be completed successfully; Staging Failed"),
                                    context.newManagerBuild ? TRELMInventoryFailed : ZRTRELMInventoryFailed, false,
                                    NO_ADDITIONAL_MESSAGE, QStringList(), managerError);
        }
        return context.result = result;
    }

    context.result = settleInstallSet(context);
    storeStageRecord(context);
    return context.result;
}

int CStageCommandExecutor::recordSignatureFailure()
{
    MessageCodeList codes;
    MessageArgumentLists arguments;
    const int written = setStatusFromReturnCode(stagecomponents::STAGE_FAILED, CompSecurityVerficationFailed, codes, false, arguments,
                                                QString());
    if (written != 0)
        return written;
    displayMessage(kSignatureFailed, true, true, stagecommand::ShowError, CLogger::NoAudit);
    clearStagingAfterSignatureFailure();
    return CompSecurityVerficationFailed;
}

void CStageCommandExecutor::clearStagingAfterSignatureFailure()
{
    if (clearStagingDirectory() == 0)
        STAGE_LOG(CLogger::Info, QStringLiteral("Successfully cleared staging directory after component "
                                                           "signature verify failure\n"));
    else
        STAGE_LOG(CLogger::Info, QStringLiteral("Could not clear the staging directory after stage failure\n"));
}

int CStageCommandExecutor::recordNothingApplicable()
{
    STAGE_LOG(CLogger::Info,
                         QStringLiteral("Components are not applicable/up to date; moving the deploy status to activated\n"));
    displayMessage(QStringLiteral("No applicable components found"), true, true, stagecommand::ShowInformation, CLogger::NoAudit);
    QString state = QStringLiteral("Activated");
    return setStageStatus(state, stagecomponents::UP_TO_DATE_MESSAGE, Success, true, NO_ADDITIONAL_MESSAGE);
}

int CStageCommandExecutor::settleInstallSet(CStageRunContext &context)
{
    const QString &staging = context.stagingDirectory;
    if (context.installSet.isEmpty())
        return recordNothingApplicable();

    bool checkSignatures = false;
    if (!context.directDeploy && (context.selectiveCopy || m_quessaFlag)) {
        const int copied = copyInstallSetToStaging(context.installSet, staging, context.repositoryPath,
                                                   context.ownComponentName, context.selfUpdate, context.ownFound);
        if (context.installSet.isEmpty())
            return recordNothingApplicable();
        if (copied != 0) {
            QString state = stagecomponents::STAGE_FAILED;
            return setStageStatus(state, stagecomponents::COPY_FAILED_MESSAGE, FileCopyError, false, NO_ADDITIONAL_MESSAGE);
        }
        checkSignatures = true;
    } else {
        if (!context.directDeploy && deleteInapplicableComponents(staging, context.installSet) != 0)
            STAGE_LOG(CLogger::Info, QStringLiteral("Failed to delete inapplicable components"));
        if (context.selfUpdate)
            checkSelfUpdateComponent(context.selfUpdate, context.ownComponentName, context.installSet, staging,
                                     context.ownFound);
        if (context.installSet.isEmpty())
            return recordNothingApplicable();
        // A full copy was checked before the manager's run.
        checkSignatures = context.directDeploy;
    }
    if (checkSignatures && !context.newManagerBuild && context.selfDiscovery
        && m_securityUtility->verifyComponentList(staging) != 0)
        return recordSignatureFailure();

    const QString staged =
        QStringLiteral("Staged %1 components to [%2]").arg(context.installSet.size()).arg(staging);
    STAGE_LOG_AUDIT(CLogger::Info, staged, CLogger::RunAudit);
    if (!m_metadataInterface->getBool(SETTINGS_NS, kDirectDeploy))
        m_metadataInterface->setBool(PROVIDER_NAME, kIsSelfUpdate, context.selfUpdate);
    if (context.selfUpdate && context.ownFound) {
        m_metadataInterface->setString(PROVIDER_NAME, kPevraCompName, context.ownComponentName);
        m_metadataInterface->setString(PROVIDER_NAME, kSelfUpdateStatus, QStringLiteral("Pending"));
    }

    const QString allowed = m_metadataInterface->getString(SETTINGS_NS, kUpdateSubOperationAllowed);
    const QString mode = m_metadataInterface->getString(PROVIDER_NAME, kMode);
    QString state = QStringLiteral("Staged");
    if (sameText(mode, "autostage") && allowed.contains(QLatin1String("Deploy"), Qt::CaseInsensitive)) {
        STAGE_LOG(CLogger::Info, QStringLiteral("Higher PEVRA mode is needed to proceed to deployment"));
        return setStageStatus(state, staged, HigherPEVRAModeIsNeeded, false, NO_ADDITIONAL_MESSAGE);
    }
    return setStageStatus(state, staged, Success, false, NO_ADDITIONAL_MESSAGE);
}

void CStageCommandExecutor::storeStageRecord(CStageRunContext &context)
{
    CZRToolsSystemInventoryNS inventory;
    CZRTRELMAdapter *manager = context.managerAdapter.get();
    const int read = manager ? manager->getInventoryResults(inventory) : 1;

    // The end is the start plus the staging timer's count: both were taken
    // together, and the timer is monotonic, so a clock set back or forward
    // during the stage leaves the stage's length as it was.
    const qint64 elapsedMs = CGlobal::stagingTimerElapsedMs();
    const QDateTime end = context.stageStartTime.addMSecs(elapsedMs);
    QString zolVersion;
    int type = 0;
    float version = 0;
    if (m_metadataInterface->getZolFirmwareVersion(type, version, false) == 0)
        zolVersion = QStringLiteral("Zol%1 %2").arg(type).arg(static_cast<double>(version), 0, 'f', 2);
    QString osName;
    QString osVersion;
    CGlobal::getOSVersion(osName, osVersion);

    const qint64 seconds = elapsedMs / 1000;
    inventory.setLongLongValue(QStringLiteral("TotalStageTimeInSecs"), seconds);
    inventory.setStringValue(QStringLiteral("StageStartTime"), context.stageStartTime.toString(kTimeFormat));
    inventory.setStringValue(QStringLiteral("StageEndTime"), end.toString(kTimeFormat));
    inventory.setStringValue(QStringLiteral("BundleVersion"), context.bundleVersion);
    inventory.setStringValue(QStringLiteral("ZolVersion"), zolVersion);
    inventory.setStringValue(QStringLiteral("OSVersion"), osName + QLatin1Char(' ') + osVersion);
    STAGE_LOG_AUDIT(CLogger::Info, QStringLiteral("Total stage time - %1").arg(seconds), CLogger::RunAudit);

    if (read == 0) {
        STAGE_LOG(CLogger::Info, QStringLiteral("Updating inventory results to systeminventory"));
        if (m_metadataInterface->setSystemInventory(inventory) != 0)
            STAGE_LOG(CLogger::Error, QStringLiteral("Updating inventory results to systeminventory failed"));
    } else if (read == CompSecurityVerficationFailed) {
        STAGE_LOG(CLogger::Error,
                             QStringLiteral("Inventory Results reported signature verification failures, Staging will fail"));
        MessageCodeList codes;
        MessageArgumentLists arguments;
        setStatusFromReturnCode(stagecomponents::STAGE_FAILED, CompSecurityVerficationFailed, codes, false, arguments, QString());
        displayMessage(kSignatureFailed, true, true, stagecommand::ShowError, CLogger::NoAudit);
        clearStagingAfterSignatureFailure();
        context.result = CompSecurityVerficationFailed;
    } else {
        STAGE_LOG(CLogger::Info, QStringLiteral("Reading inventory results from TRELM failed"));
    }
}
