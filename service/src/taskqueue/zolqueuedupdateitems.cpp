// The items of the queue that the agent carries out itself: a Pending item
// is taken when its schedule is due (marked InProgress with the agent's
// marker), its command carried out and its outcome written back; an item
// an earlier run left InProgress is completed or closed.
#include "taskqueue/zolqueuedupdateexecutor.h"

#include "taskqueue/zolqueuedupdatesupport.h"

#include "constants/dataservice.h"
#include "constants/messagecode.h"
#include "constants/updateresults.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/zoltaskqueueaccessor.h"
#include "state/zoltaskqueuens.h"

#include <QDateTime>

#include <exception>
#include <limits>

using namespace queuedupdate;

namespace {

// The maintenance-mode rule gives the manager this long to put the host
// into maintenance mode before the program's namespaces are read again.
constexpr int MAINTENANCE_MODE_WAIT_MS = 120000;
constexpr qint64 MS_PER_WAIT_SECOND = 1000;
// A sleep is handed to the clock seam in slices below a day, so a wait of
// any length the controller names stays inside the seam's int.
constexpr qint64 WAIT_SLICE_MS = 86400000 - 1;
constexpr int REBOOT_ERROR = 56;
constexpr int SHUTDOWN_ERROR = 129;

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString commandText(const CZOLQueuedUpdateExecutor::QueuedItem &item)
{
    return item.record->getStringValue(QStringLiteral("command"));
}

} // namespace

CZOLQueuedUpdateExecutor::LoopEnding CZOLQueuedUpdateExecutor::handleOwnedPendingItem(const QueuedItem &item,
                                                                                      QueuedRun &run)
{
    switch (checkSchedule(item.record)) {
    case SCHEDULE_EXPIRED:
        writeExpiredItem(item);
        return LoopEnding::Leave;
    case SCHEDULE_DUE:
        return handleDuePendingItem(item, run);
    default:
        // The items behind a waiting one wait with it for a later run.
        m_cumulativeReboot = false;
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Component state is %1 : updatable by agent but component "
                                             "schedule is not reached, skip polling")
                                  .arg(CZOLTaskQueueNS::stateToString(TaskQueueItemPending)));
        return LoopEnding::Leave;
    }
}

void CZOLQueuedUpdateExecutor::markFirstDueItem()
{
    const int mode = isAutoMode ? DeployedInAutoZolQueuedMode : DeployedInOnDemandZolQueuedMode;
    metadataInterface->setString(SETTINGS_NS, QStringLiteral("InstallOrStageOccurredViaMode"), getAuditEventName(mode));
    const QString requestor = metadataInterface->getString(PROVIDER_NAME, kOperationRequestor);
    if (sameText(requestor, "OS Administrator")) {
        m_runMessageCode = ZolQueuedUpdateInProgress;
        metadataInterface->setString(SETTINGS_NS, kMessageID, getAuditEventName(ZolQueuedUpdateInProgress));
    }
}

CZOLQueuedUpdateExecutor::LoopEnding CZOLQueuedUpdateExecutor::handleDuePendingItem(const QueuedItem &item,
                                                                                    QueuedRun &run)
{
    if (!run.firstItemDone)
        markFirstDueItem();
    m_itemUpdate->clear();
    QUEUED_UPDATE_LOG(CLogger::Error, QStringLiteral("Debug log: PEVRA_OS_VMWARE_ALL"));

    int code = item.readCode;
    const bool executeHostPowerOffTask = !holdBackHostPowerOff(item);
    if (executeHostPowerOffTask) {
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Component state set from %1 to %2")
                                  .arg(CZOLTaskQueueNS::stateToString(TaskQueueItemPending),
                                       CZOLTaskQueueNS::stateToString(TaskQueueItemInProgress)));
        m_itemUpdate->setString(kPatchState, CZOLTaskQueueNS::stateToString(TaskQueueItemInProgress));
        m_itemUpdate->setString(kPatchResultLog, kAgentMarker);
        code = m_accessor->updateTask(item.uri, m_itemUpdate);
    }
    QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("executeHostPowerOffTask %1").arg(yesNo(executeHostPowerOffTask)));
    QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("Querying %1").arg(item.uri));
    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Content : %1").arg(CGlobal::maskedUriText(CHIntent::toJson(*m_itemUpdate))));
    if (code != 0) {
        QUEUED_UPDATE_LOG(CLogger::Error,
                          QStringLiteral("Updating task queue item failed with return code %1").arg(code));
        return LoopEnding::Leave;
    }

    QUEUED_UPDATE_RUN_LOG(QStringLiteral("Executing command %1").arg(commandText(item)));
    // The item is InProgress in the controller once taken: however the
    // command's work ends (storage that ran out, any other exception), it
    // gets its closing write, in Exception as any failed item, and is never
    // left InProgress for a later run to find.
    const auto failedBy = [&](const QString &what) {
        QUEUED_UPDATE_LOG(CLogger::Error,
                          QStringLiteral("Executing command %1 failed: %2").arg(commandText(item), what));
        run.resultCode = endComponentInException(RESULT_UPDATE_FAILED);
        return LoopEnding::Next;
    };
    // An item held back was not taken: what ends its command goes on up.
    LoopEnding ending = LoopEnding::Next;
    try {
        ending = carryOutPendingCommand(item, run, executeHostPowerOffTask);
    } catch (const std::exception &error) {
        if (!executeHostPowerOffTask)
            throw;
        ending = failedBy(QString::fromUtf8(error.what()));
    } catch (...) {
        if (!executeHostPowerOffTask)
            throw;
        ending = failedBy(QStringLiteral("unknown exception"));
    }

    if (executeHostPowerOffTask) {
        code = m_accessor->updateTask(item.uri, m_itemUpdate);
        // A download a stop signal ended has its item closed: the signal
        // may now end the command.
        m_downloadStop.end();
        if (code != 0) {
            QUEUED_UPDATE_LOG(CLogger::Error,
                              QStringLiteral("Updating task queue item failed with return code %1").arg(code));
            QUEUED_UPDATE_RUN_LOG(QStringLiteral("Task URI : %1").arg(item.uri));
            QUEUED_UPDATE_RUN_LOG(QStringLiteral("Pay Load : %1").arg(CGlobal::maskedUriText(CHIntent::toJson(*m_itemUpdate))));
            return LoopEnding::Leave;
        }
        if (run.resultCode == ITEM_EXCEPTION) {
            QUEUED_UPDATE_LOG(CLogger::Error,
                              QStringLiteral("Component state is Exception, further processing of "
                                             "the Zol queue is skipped"));
            m_cumulativeFailure = true;
            return LoopEnding::Leave;
        }
    }
    m_downloadStop.end();
    run.firstItemDone = true;
    return ending;
}

bool CZOLQueuedUpdateExecutor::holdBackHostPowerOff(const QueuedItem &item)
{
    const QString requestor = metadataInterface->getString(PROVIDER_NAME, kOperationRequestor);
    const QString mode = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("Mode"));
    const bool maintenanceMode = metadataInterface->getBool(PROVIDER_NAME, QStringLiteral("IsMaintenanceModeSet"));
    const QString command = commandText(item);
    const bool autoDeployReboot = sameText(mode, "autodeployreboot");
    const bool powerOff = sameText(command, "HostPoweroff");
    const bool fromManager = sameText(requestor, "ZRQuinsar");
    QUEUED_UPDATE_RUN_LOG(
        QStringLiteral("Operation Requestor: %1 Pevra mode is autodeployreboot?: %2  "
                       "isMaintenanceModeset? :%3 l_command: %4 requestor_quinsar? : %5")
            .arg(requestor, yesNo(autoDeployReboot), yesNo(maintenanceMode), command, yesNo(fromManager)));
    // The manager powers a host off in its automatic reboot mode only once
    // the host is in maintenance mode; until then the item stays Pending and
    // the manager is told why.
    if (!(powerOff && fromManager && !maintenanceMode && autoDeployReboot))
        return false;
    QUEUED_UPDATE_LOG(CLogger::Error, QStringLiteral("setting executeHostPowerOffTask to false"));
    display(QStringLiteral("Pevra is in Autodeployreboot mode and HostPoweroff "
                           "request encountered. But, ESXi "
                           "OS is not in maintenance mode"),
            0, CLogger::RunAudit);
    CGlobal::sleepMilliseconds(MAINTENANCE_MODE_WAIT_MS);
    metadataInterface->syncFromNORVAToDB(true, true);
    const QString requestStatus = metadataInterface->getString(SETTINGS_NS, kRequestStatus);
    if (sameText(requestStatus, "InstalledPendingReboot")) {
        metadataInterface->setString(SETTINGS_NS, kMessageID, getAuditEventName(SystemNotInMaintenanceMode));
        if (metadataInterface->syncPEVRAToQN(true, false) == 0)
            QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("Patch Maintenance mode information to QN namespace"));
        else
            QUEUED_UPDATE_LOG(CLogger::Error, QStringLiteral("Failed to patch Maintenance mode information to QN"));
    } else {
        QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("QN Has not changed the state to InstalledPendingReboot Yet"));
    }
    return true;
}

void CZOLQueuedUpdateExecutor::sleepForWaitItem(qint64 seconds)
{
    // A count past what 64 bits of milliseconds hold waits as long as they
    // hold.
    const qint64 most = std::numeric_limits<qint64>::max() / MS_PER_WAIT_SECOND;
    qint64 left = seconds > 0 ? qMin(seconds, most) * MS_PER_WAIT_SECOND : 0;
    while (left > 0) {
        const qint64 slice = qMin(left, WAIT_SLICE_MS);
        CGlobal::sleepMilliseconds(static_cast<int>(slice));
        left -= slice;
    }
}

CZOLQueuedUpdateExecutor::LoopEnding
CZOLQueuedUpdateExecutor::carryOutPendingCommand(const QueuedItem &item, QueuedRun &run, bool executeHostPowerOffTask)
{
    const QString command = commandText(item);
    switch (commandFromString(command)) {
    case ApplyUpdateCommand:
        run.resultCode = applyUpdate(item.record, run.selfUpdate, item.timeoutMs);
        return LoopEnding::Next;
    case ResetServerCommand:
        return requestWithItemComplete(item, run, true);
    case HostPoweroffCommand:
        // Held back by the maintenance-mode rule: nothing to do this run.
        if (!executeHostPowerOffTask)
            return LoopEnding::Next;
        return requestWithItemComplete(item, run, false);
    case WaitCommand: {
        const QString seconds = item.record->getStringValue(QStringLiteral("waittimeseconds"));
        display(QStringLiteral("Processing wait request, waiting for %1 number of seconds").arg(seconds), 0,
                CLogger::RunAudit);
        bool ok = false;
        const qint64 count = seconds.trimmed().toLongLong(&ok, 10);
        sleepForWaitItem(ok ? count : 0);
        m_itemUpdate->setString(kPatchResultLog, kAgentMarker);
        setItemOutcome(CZOLTaskQueueNS::stateToString(TaskQueueItemComplete), RESULT_SUCCESS);
        run.resultCode = 0;
        return LoopEnding::Next;
    }
    default:
        m_itemUpdate->setString(kPatchResultLog, kAgentMarker);
        setItemOutcome(CZOLTaskQueueNS::stateToString(TaskQueueItemException), RESULT_NOT_APPLICABLE);
        display(QStringLiteral("Command is %1 : command execution is not implemented").arg(command), 1,
                CLogger::RunAudit);
        run.resultCode = ITEM_EXCEPTION;
        return LoopEnding::Next;
    }
}

CZOLQueuedUpdateExecutor::LoopEnding CZOLQueuedUpdateExecutor::requestWithItemComplete(const QueuedItem &item,
                                                                                       QueuedRun &run, bool reset)
{
    display(reset ? QStringLiteral("Processing Reset server request and "
                                   "overriding present PEVRA settings")
                  : QStringLiteral("Processing HostPoweroff server request and "
                                   "overriding present PEVRA settings"),
            0, CLogger::RunAudit);
    // The item is Complete in the controller before the host goes away;
    // the request's outcome follows when the agent is still there to send it.
    m_itemUpdate->setString(kPatchState, CZOLTaskQueueNS::stateToString(TaskQueueItemComplete));
    m_accessor->updateTask(item.uri, m_itemUpdate);
    run.resultCode = reset ? processResetServerRequest(true) : requestHostPowerOff(false);
    const bool failed = run.resultCode == (reset ? REBOOT_ERROR : SHUTDOWN_ERROR);
    setResultMessageId(failed ? RESULT_UPDATE_FAILED : RESULT_SUCCESS);
    m_accessor->updateTask(item.uri, m_itemUpdate);
    return LoopEnding::StopAfter;
}

bool CZOLQueuedUpdateExecutor::isResetSinceStoredBoot()
{
    // Without a readable stored time nothing shows that the reset happened:
    // the item is closed without claiming success.
    const QString stored = metadataInterface->getString(PROVIDER_NAME, kLastBootUptime);
    QDateTime bootTime;
    hostBootTime(bootTime);
    return CBootTime::fromRecord(stored).isValid() && bootedSince(stored, bootTime);
}

CZOLQueuedUpdateExecutor::LoopEnding CZOLQueuedUpdateExecutor::handleOwnedInProgressItem(const QueuedItem &item,
                                                                                         QueuedRun &run)
{
    const QString command = commandText(item);
    QUEUED_UPDATE_LOG(CLogger::Info, QStringLiteral("Command is %1").arg(command));
    switch (commandFromString(command)) {
    case ApplyUpdateCommand:
        if (isSelfUpdate(item.record)) {
            QUEUED_UPDATE_RUN_LOG(QStringLiteral("Component state is %1 : updatable by agent, self update mode")
                                      .arg(CZOLTaskQueueNS::stateToString(TaskQueueItemInProgress)));
            run.resultCode = updateTaskQueueItem(item.record);
        } else {
            QUEUED_UPDATE_RUN_LOG(QStringLiteral("Component state is %1 : updatable by agent, needs recovery")
                                      .arg(CZOLTaskQueueNS::stateToString(TaskQueueItemInProgress)));
            run.resultCode = recoverInterruptedTask(item.record);
        }
        break;
    case ResetServerCommand:
        if (isResetSinceStoredBoot()) {
            m_itemUpdate->clear();
            m_itemUpdate->setString(kPatchResultLog, kAgentMarker);
            setResultMessageId(RESULT_SUCCESS);
        }
        m_itemUpdate->setString(kPatchState, CZOLTaskQueueNS::stateToString(TaskQueueItemComplete));
        break;
    case HostPoweroffCommand:
        // The run that took the item asked for the power-off already; asking
        // again would power the host off on every later run. The item is
        // closed instead.
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("The host power-off of item %1 was requested by an "
                                             "earlier run; the item is "
                                             "closed without a second request")
                                  .arg(item.uri));
        m_itemUpdate->setString(kPatchState, CZOLTaskQueueNS::stateToString(TaskQueueItemComplete));
        m_itemUpdate->setString(kPatchResultLog, kAgentMarker);
        break;
    case WaitCommand:
        display(QStringLiteral("Wait for the Wait task to be completed"), 0, CLogger::RunAudit);
        run.resultCode = waitForControllerUpdate(item.uri);
        break;
    default:
        m_itemUpdate->setString(kPatchResultLog, kAgentMarker);
        setItemOutcome(CZOLTaskQueueNS::stateToString(TaskQueueItemException), RESULT_NOT_APPLICABLE);
        QUEUED_UPDATE_RUN_LOG(QStringLiteral("Command is %1 : command execution is not implemented").arg(command));
        run.resultCode = ITEM_EXCEPTION;
        break;
    }
    const int code = m_accessor->updateTask(item.uri, m_itemUpdate);
    if (code != 0)
        QUEUED_UPDATE_LOG(CLogger::Error,
                          QStringLiteral("Updating task queue item failed with return code %1").arg(code));
    return LoopEnding::Next;
}
