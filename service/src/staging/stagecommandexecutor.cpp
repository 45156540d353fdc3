#include "staging/stagecommandexecutor.h"

#include "constants/dataservice.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/stagerunlock.h"
#include "engine/zrtrelmadapter.h"
#include "platform/systempath.h"
#include "shared/isomounter.h"
#include "staging/stagecommandexecutorlog.h"

#include <QDir>
#include <QFileInfo>

using namespace stagecommand;

namespace {

const QString kOperationRequestor = QStringLiteral("OperationRequestor");
const QString kStagingDirectory = QStringLiteral("StagingDirectory");
const QString kLastBootUptime = QStringLiteral("LastBootUptime");
const QString kRebootOptions = QStringLiteral("RebootOptions");
const QString kSaveLogs = QStringLiteral("SaveLogs");
const QString kAction = QStringLiteral("Action");
const QString kMediaType = QStringLiteral("DVD");
const QString kStageOperation = QStringLiteral("Stage");

} // namespace

CStageRunContext::CStageRunContext() = default;
CStageRunContext::~CStageRunContext() = default;

CStageCommandExecutor::CStageCommandExecutor(bool isAutoMode, bool isSilent, CNORVAAdapter *adapter,
                                             CPEVRAMetadataInterface *metadataInterface,
                                             const CCommandExecutorSharedPtr &clearStagingExecutor,
                                             const CSecurityUtilitySharedPtr &securityUtility, bool quessaFlag,
                                             bool queuedUpdate)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_adapter(adapter),
      m_metadataInterface(metadataInterface), m_quessaFlag(quessaFlag), m_queuedUpdate(queuedUpdate),
      m_hasFailedDependencies(false), m_clearStagingExecutor(clearStagingExecutor),
      m_securityUtility(securityUtility)
{
}

// The members go in reverse order: the security utility, the clear-staging
// executor, then the failed-dependency list.
CStageCommandExecutor::~CStageCommandExecutor() = default;

void CStageCommandExecutor::setFailedDependencies(bool hasFailedDependencies, const HIntentList &components)
{
    m_hasFailedDependencies = hasFailedDependencies;
    if (hasFailedDependencies)
        m_failedDependencyComponents = components;
}

void CStageCommandExecutor::showMessage(const QString &message, int level)
{
    displayMessage(message, true, true, level, CLogger::NoAudit);
}

int CStageCommandExecutor::execute()
{
    const int result = runStage();
    // Whatever way the run ended, its audit entries go out now.
    if (CGlobal::globalLogger())
        CLogger::flushAuditLog(CGlobal::globalLogger());
    return result;
}

int CStageCommandExecutor::runStage()
{
    // Before anything is cleared or written: the run that holds the stage
    // keeps its directory and its result.
    const CStageRunLock stageLock;
    if (!stageLock.isHeld()) {
        showMessage(stageLock.isUnavailable()
                        ? QStringLiteral("Staging not allowed: %1").arg(stageLock.refusal())
                        : QStringLiteral("Another staging operation is in progress. Staging not allowed"));
        return 15;
    }

    if (m_queuedUpdate) {
        // The controller's queue brings its own updates; an earlier stage's
        // files would only be in the way.
        if (clearStagingDirectory() != 0)
            showMessage(QStringLiteral("Failed to clear staging directory"));
        showMessage(QStringLiteral("Zol queued updates mode is enabled, staging operation is not required"));
        return 1;
    }

    if (!isCommandAllowed()) {
        // A running update manager is a refusal for now that the controller
        // should see; the caller tries again later.
        if (CGlobal::isZRTRELMServiceRunning()) {
            const MessageCodeList running{TrelmRunningInstanceFound};
            return setAdditionalMessageIDs(running) == 0 ? TrelmRunningInstanceFound : 1;
        }
        return 15;
    }

    if (!isAutoMode && m_metadataInterface->isScheduleActive())
        showMessage(QStringLiteral(
            "There is a schedule deploy pending. Schedule deploy will be ignored and OnDemand stage will start"));

    STAGE_LOG(CLogger::Info, QStringLiteral("Clearing existing system inventory and deploy results in PEVRA namespace\n"));
    m_metadataInterface->clearSystemInventory();
    STAGE_LOG(CLogger::Info, QStringLiteral("Clearing previous Additional Message ID's from PEVRA Settings \n"));
    if (CNORVAInterface *dataService = m_metadataInterface->getNORVAInterface())
        dataService->clearAdditionalMessageIDs(false);
    m_metadataInterface->setString(PROVIDER_NAME, kLastBootUptime, QStringLiteral("None"));
    resetRebootOptions();

    CStageRunContext context;
    context.result = prepareRun(context);
    if (context.result == 0) {
        showMessage(QStringLiteral("Staging in progress..."));
        context.result = mountBaseline(context);
        if (context.result == 0) {
            context.result = stageUpdateManager(context);
            if (context.result == 0)
                context.result = stageComponents(context);
        }
        // Without a mounted image there is nothing to release.
        if (context.baselineMounted)
            finishStageRun(context);
    }
    gatherStageLogs(context);
    return context.result;
}

void CStageCommandExecutor::resetRebootOptions()
{
    const HSharedPtr options = m_metadataInterface->getHIntent(SETTINGS_NS, kRebootOptions);
    if (!options)
        return;
    // Only these two are a stage's own choice; anything else (an "Always"
    // left by a fleet tool) would reboot the server after every deploy.
    const QString action = options->getStringValue(kAction);
    if (action == QLatin1String("IfNeeded") || action == QLatin1String("No"))
        return;
    options->setCStringValue(kAction, "IfNeeded");
    options->setIntValue(QStringLiteral("DelaySeconds"), 60);
    options->setCStringValue(QStringLiteral("RebootMessage"), "Rebooting this server");
    m_metadataInterface->setHIntent(SETTINGS_NS, kRebootOptions, options);
}

int CStageCommandExecutor::prepareRun(CStageRunContext &context)
{
    const QString requestor = m_metadataInterface->getString(PROVIDER_NAME, kOperationRequestor);
    if (sameText(requestor, "ZRQuinsar") && m_metadataInterface->parseZrServerSettings() != 0) {
        QString state = QStringLiteral("StageFailed");
        return setStageStatus(state,
                              QStringLiteral("PEVRA could not understand request received from ZRV Quinsar. Staging failed"),
                              UnknownDataInZRServerSettings, false, NO_ADDITIONAL_MESSAGE);
    }
    if (clearStagingDirectory() != 0) {
        QString state = QStringLiteral("StageFailed");
        return setStageStatus(state, QStringLiteral("Could not clear the staging directory. Staging failed"),
                              ClearStagingFailed, false, NO_ADDITIONAL_MESSAGE);
    }
    removeManagerWorkDirectories();

    CGlobal::restartStagingTimer();
    context.stageStartTime = QDateTime::currentDateTime();

    MessageCodeList ids{Success};
    MessageArgumentLists arguments;
    const int written = setStatusFromReturnCode(QStringLiteral("Staging"), Success, ids, false, arguments, QString());
    if (written == StateChangedInServerSettings) {
        showMessage(QStringLiteral(
            "Operation request was changed unexpectedly while processing previous request. stage failed"));
    } else if (written != 0) {
        STAGE_LOG(CLogger::Error, QStringLiteral("Failed to update OS Settings name space"));
    }
    return written;
}

void CStageCommandExecutor::removeManagerWorkDirectories()
{
    // The debug log of an earlier manager run would be gathered with this
    // run's logs.
    const QString temporary = CGlobal::tempDirectoryPath();
    if (!temporary.isEmpty() && QFileInfo(CSystemPath::resolve(temporary)).isDir()) {
        const QString debugLogDirectory = QDir::cleanPath(temporary) + QStringLiteral("/trelm");
        STAGE_LOG_AUDIT(CLogger::Info, QStringLiteral("TRELM debugLogDir is %1").arg(debugLogDirectory),
                        CLogger::RunAudit);
        if (QFileInfo::exists(CSystemPath::resolve(debugLogDirectory))) {
            STAGE_LOG(CLogger::Info, QStringLiteral("Removing TRELM debugLogDir before the update"));
            if (CGlobal::removeDirectoryTree(debugLogDirectory))
                STAGE_LOG(CLogger::Info, QStringLiteral("Successfully removed TRELM debug log dir folder"));
            else
                STAGE_LOG(CLogger::Warn, QStringLiteral("Failed to remove TRELM debug log dir folder"));
        }
    }
    if (!CGlobal::removeZRTRELMTempDirectory(true))
        STAGE_LOG(CLogger::Info, QStringLiteral("Failed to remove ZRTRELM directory."));
}

void CStageCommandExecutor::finishStageRun(CStageRunContext &context)
{
    const bool succeeded = context.result == 0 || context.result == Success;
    if (m_quessaFlag) {
        // The booted image at "/mnt/boot" is the running system's own: it is
        // never dismounted. A failed offline run has no controller to read
        // its logs later, so they go to it now.
        if (!succeeded) {
            QString stagingDirectory = context.stagingDirectory;
            if (stagingDirectory.isEmpty())
                stagingDirectory = m_metadataInterface->getString(PROVIDER_NAME, kStagingDirectory);
            if (m_metadataInterface->gatherOfflineLogs(stagingDirectory, kStageOperation) == 0)
                showMessage(QStringLiteral("Successful collection of gatherlogs during offline mode"));
            else
                showMessage(QStringLiteral("Collection of gatherlogs during offline mode failed"), ShowError);
        }
        context.mounter.reset();
        return;
    }
    if (context.mounter) {
        STAGE_LOG(CLogger::Info, QStringLiteral("Dismounting ISO\n"));
        if (context.mounter->unmount(kMediaType) != 0)
            STAGE_LOG(CLogger::Info, QStringLiteral("Dismounting ISO failed\n"));
    }
    context.mounter.reset();
}

void CStageCommandExecutor::gatherStageLogs(const CStageRunContext &context)
{
    const QString stagingDirectory = m_metadataInterface->getString(PROVIDER_NAME, kStagingDirectory);
    if (!m_metadataInterface->getBool(SETTINGS_NS, kSaveLogs))
        return;
    // The staged manager's script and its own debug-log choice once it was
    // staged; before that the program's script, with the debug logs.
    QString archivePath;
    CZRTRELMAdapter::gatherlogs(kStageOperation, context.managerStaged, true, stagingDirectory, archivePath, false,
                                context.managerStaged ? context.newManagerBuild : true);
}

int CStageCommandExecutor::clearStagingDirectory()
{
    return m_clearStagingExecutor ? m_clearStagingExecutor->execute() : 1;
}
