// Whether a run may start, whether the reboot an earlier run asked for has
// happened, the reset request, and whether the activation is still due.
#include "taskqueue/zolqueuedupdateexecutor.h"

#include "constants/messagecode.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/zoltaskqueueaccessor.h"
#include "taskqueue/zolqueuedupdatesupport.h"

using namespace queuedupdate;

namespace {

constexpr int kManagerStateWaitMs = 30000;
constexpr int kModeQueuedUpdateRebootRequired = 87;
const char *const kManagers[] = {"ZRV Quinsar", "ZRQuinsar", "Fenlow"};
const char *const kStartableStates[] = {"Staged", "Installing", "InstalledPendingReboot", "Scheduled"};

bool isManager(const QString &requestor)
{
    for (const char *manager : kManagers)
        if (CCommandExecutor::sameText(requestor, manager))
            return true;
    return false;
}

bool isStartableState(const QString &state)
{
    for (const char *startable : kStartableStates)
        if (CCommandExecutor::sameText(state, startable))
            return true;
    return false;
}

} // namespace

bool CZOLQueuedUpdateExecutor::isCommandAllowed()
{
    bool ok = false;
    const bool quessaEnvironment = qEnvironmentVariable("MINISOQUESSA").trimmed().toInt(&ok, 10) == 1 && ok;
    if (quessaEnvironment)
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("MINISOQUESSA flag is enabled\n"));
    const bool offline = quessaEnvironment || m_quessaFlag;
    const QString mode = metadataInterface->getString(SETTINGS_NS, kOperationMode);
    if (!offline && mode == QLatin1String("Offline")) {
        display(QStringLiteral("Deploy Command, Mode is recognised as Offline, but the Environment is Online. Command "
                               "will not proceed"),
                1);
        return false;
    }
    if (isUpdateManagerServiceRunning()) {
        display(QStringLiteral("An instance of TRELM is already running. Deployment not allowed"));
        return false;
    }
    const QString requestor = metadataInterface->getString(PROVIDER_NAME, kOperationRequestor);
    const QString state = metadataInterface->getString(SETTINGS_NS, kRequestStatus);
    if (sameText(requestor, "OS Administrator") && !isStartableState(state)) {
        display(QStringLiteral("Operation Requestor is %1 and Request state is %2, not starting deployment until "
                               "staged or installing or scheduled state is reached")
                    .arg(requestor, state));
        return false;
    }
    return true;
}

bool CZOLQueuedUpdateExecutor::isRequestedRebootPerformed(const QDateTime &latestCompletion)
{
    QDateTime boot;
    hostBootTime(boot);
    const QString stored = metadataInterface->getString(PROVIDER_NAME, kLastBootUptime);
    // The completions must lie a whole second before the boot, or the boot
    // may have come before the last item finished.
    const bool completedBeforeBoot =
        !latestCompletion.isValid() || (boot.isValid() && latestCompletion.msecsTo(boot) >= 1000);
    bool performed = false;
    if (!stored.isEmpty() && !sameText(stored, "none"))
        performed = bootedSince(stored, boot) && completedBeforeBoot;
    QUEUED_UPDATE_RUN_LOG(performed ? QStringLiteral("Requested reboot is already performed")
                                    : QStringLiteral("Last reboot time is not set, reboot is not yet performed"));
    QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("Recorded last boot time : %1").arg(stored));
    QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("Actual last boot time   : %1").arg(CBootTime::toRecord(boot)));
    QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("last component modified time   : %1")
                                         .arg(CBootTime::toRecord(latestCompletion)));
    return performed;
}

int CZOLQueuedUpdateExecutor::processResetServerRequest(bool fromQueueItem)
{
    QDateTime boot;
    const bool uptimeRead = hostBootTime(boot);
    metadataInterface->setString(PROVIDER_NAME, kLastBootUptime, CBootTime::toRecord(boot));
    if (!uptimeRead) {
        display(QStringLiteral("Reset server request is not processed by PEVRA as server uptime is empty or cannot be "
                               "read"));
        return 1;
    }
    if (!fromQueueItem && !m_rebootAllowed) {
        m_runMessageCode = ZolQueuedUpdateRebootRequired;
        metadataInterface->setString(SETTINGS_NS, kMessageID, getAuditEventName(ZolQueuedUpdateRebootRequired));
        display(QStringLiteral("Reset server request is not processed by PEVRA"));
        display(QStringLiteral("Set the pevra service mode to autodeployreboot using command pevra -set "
                               "mode=autodeployreboot or issue pevra -deployreboot ondemand command"));
        return 1;
    }
    const QString requestor = metadataInterface->getString(PROVIDER_NAME, kOperationRequestor);
    if (!isManager(requestor)) {
        display(QStringLiteral("Processing reset server request"));
        m_runMessageCode = ZolQueuedUpdateRebootRequired;
        metadataInterface->setString(SETTINGS_NS, kMessageID, getAuditEventName(ZolQueuedUpdateRebootRequired));
    } else {
        QString state = metadataInterface->getString(SETTINGS_NS, kRequestStatus);
        if (!sameText(state, "InstalledPendingReboot")) {
            display(QStringLiteral("Current state is %1, PEVRA will Wait for 30 seconds for the state to be moved to "
                                   "InstalledPendingReboot by Quinsar.")
                        .arg(state),
                    1);
            CGlobal::sleepMilliseconds(kManagerStateWaitMs);
            metadataInterface->syncFromNORVA(true, true, true, true);
            metadataInterface->syncQNToPEVRA(true);
            state = metadataInterface->getString(SETTINGS_NS, kRequestStatus);
        }
        if (!sameText(state, "InstalledPendingReboot")) {
            display(QStringLiteral("Operation requestor is %1 and state is %2, could not honor the reset server "
                                   "request")
                        .arg(requestor, state));
            display(QStringLiteral("Manually reboot the server or set the pevra service mode to autodeployreboot "
                                   "using command pevra -set mode=autodeployreboot or issue pevra -deployreboot "
                                   "ondemand command once the state is changed to InstalledPendingReboot by Quinsar"));
            MessageCodeList additional;
            MessageArgumentLists arguments;
            setStatusFromReturnCode(state, RebootCouldNotBeHonored, additional, false, arguments, QString());
            return 1;
        }
        display(QStringLiteral("Operation requestor is %1 and state is %2 continue processing reset server request")
                    .arg(requestor, state));
    }
    if (!m_rebootExecutor)
        return 1;
    if (fromQueueItem)
        m_rebootExecutor->applyRequestOverrides(true);
    return m_rebootExecutor->execute();
}

bool CZOLQueuedUpdateExecutor::performActivation()
{
    const QString recorded = metadataInterface->getString(PROVIDER_NAME, kLastBootUptime);
    const int mode = metadataInterface->refreshUpdateMode();
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Mode of update is detected as %1.").arg(mode));
    if (mode == kModeQueuedUpdateRebootRequired) {
        QDateTime boot;
        hostBootTime(boot);
        if (bootedSince(recorded, boot)) {
            display(QStringLiteral("Reboot detected. Use -verify command to move the state to activated"), 0,
                    CLogger::RunAudit);
            return false;
        }
        return true;
    }
    const HIntentList members = metadataInterface->getHIntentList(UPDATE_TASK_QUEUE_NS, kMembers);
    int keptState = 0;
    bool first = true;
    for (const HSharedPtr &entry : members) {
        const bool isFirstEntry = first;
        first = false;
        HSharedPtr item;
        const QString uri = entry ? entry->getString(QStringLiteral("@odata.id")) : QString();
        if (m_accessor->readTaskQueueItem(uri, item) != 0 || !item)
            continue;
        const int state = item->getInt(QStringLiteral("state"));
        if (state == Pending && isUpdatableByUefi(item) && (isFirstEntry || keptState == Complete))
            return true;
        keptState = state;
    }
    display(QStringLiteral("Current deploy status is %1. Activation cannot be performed.")
                .arg(metadataInterface->getString(SETTINGS_NS, kRequestStatus)));
    return false;
}
