// The "User Action Needed" text: what the operator should do next, chosen
// from the request state, the mode, the requestor, the sub-operation gate,
// the environment and the schedule; for a failed request the reason and its
// resolution from the message registry.
#include "shared/report.h"

#include "shared/reportinternal.h"

#include "constants/dataservice.h"
#include "constants/messagecode.h"
#include "dataservice/pevrametadatainterface.h"
#include "platform/global.h"

namespace {

using reporttext::holds;

bool equals(const QString &text, const char *other)
{
    return reporttext::same(text, other);
}

const QString kOfflineRefused = QStringLiteral(
    "Mode is recognised as Offline, but the Environment is Online. \"stage\", \"deploy\" and \"deployreboot\" "
    "commands are not allowed.");
const QString kWaitForService = QStringLiteral(
    "If the mode is one of the auto modes, wait for the service to start the operation / If the mode is onDemand, "
    "execute any command to update the status");
const QString kUseAManager = QStringLiteral(
    "To perform firmware update, in Quinsar,  import the server, create, and apply a server profile with baseline. "
    "In Skyve, connect the server to EkV and trigger an Update Firmware action. In Fenlow, import the server and "
    "perform Firmware Update.");
const QString kServiceNotRunning = QStringLiteral(
    "Currently PEVRA Service is not running, PEVRA service must be running at the scheduled time for deployment to "
    "happen.");
const QString kScheduleNeedsAutoDeployReboot = QStringLiteral(
    "Current mode is not supported for schedule, please make sure that mode is changed to AutoDeployReboot before "
    "schedule time.");
const QString kScheduleNeedsAutoDeploy = QStringLiteral(
    "Current mode is not supported for schedule, please make sure that mode is changed to AutoDeploy/AutoDeployReboot "
    "before schedule time.");
const QString kRunStageOrDeploy = QStringLiteral(
    "Execute \"stage\" or \"deploy\" or \"deployreboot\" command to stage or deploy the components");
const QString kWaitingForManager = QStringLiteral(
    "The update state is waiting for a user triggered action. Provide further instructions from Management Appliance "
    "to allow the update to proceed.");
const QString kStagingInProgress = QStringLiteral("Staging is in progress and will take several minutes to complete");
const QString kModeTooLow = QStringLiteral(
    "The current mode of PEVRA is not sufficient to proceed with update. Upgrade the PEVRA mode to proceed.");
const QString kRunDeploy = QStringLiteral("Execute \"deploy\" or \"deployreboot\" command to deploy the components");
const QString kDeployInProgress = QStringLiteral("Deploy is in progress, user needs to wait for the operation to complete");
const QString kRunActivate = QStringLiteral(
    "Execute \"activate\" or \"deployreboot\" command to reboot the system to activate the components");
const QString kVerifyAutomatic = QStringLiteral(
    "Verification is automatic, user needs to wait until the state moves to Activated");
const QString kRunVerify = QStringLiteral("Execute verify command after the system gets rebooted");
const QString kActivationComplete = QStringLiteral(
    "None. Activation is complete and node is updated with the current baseline");
const QString kUpdateManagerRunning = QStringLiteral(
    "An instance of TRELM is found to be running. Stage/Deploy operation cannot be performed when TRELM is running.");
const QString kNothingToDo = QStringLiteral("None");

} // namespace

bool CReport::getUserActionText(bool quessa, QString &text)
{
    CPEVRAMetadataInterface *metadata = m_metadataInterface;
    const QString programRecord = QStringLiteral("CPEVRAData");
    const QString settingsRecord = QStringLiteral("CPEVRASettingsData");
    const QString &state = m_requestState;
    const QString mode = metadata->getString(programRecord, QStringLiteral("Mode"));
    const QString requestor = metadata->getString(programRecord, QStringLiteral("OperationRequestor"));
    const QString gate = metadata->getString(SETTINGS_NS, QStringLiteral("UpdateSubOperationAllowed"));
    const HIntentList messages = metadata->getHIntentList(settingsRecord, QStringLiteral("AdditionalMessageIDs"));
    const QStringList messageIds = metadata->getMessageIDs(messages);
    const QString environment = metadata->getString(settingsRecord, QStringLiteral("OperationMode"));
    QString managerRunningId;
    CGlobal::getMessageIdForEvent(TrelmRunningInstanceFound, managerRunningId);
    const bool managerRunning = messageIds.contains(managerRunningId, Qt::CaseInsensitive);
    const QString runningOrNone = managerRunning ? kUpdateManagerRunning : kNothingToDo;

    if (!quessa && equals(environment, "Offline")) {
        text = kOfflineRefused;
        return false;
    }

    // The state alone is compared with regard to case: "staged" names no
    // state and gets no text.
    const auto stateIs = [&state](const char *name) { return state == QLatin1String(name); };
    const bool autoDeployMode = equals(mode, "autodeploy") || equals(mode, "autodeployreboot");

    if (stateIs("Idle")) {
        text = equals(requestor, "ZRQuinsar") || equals(requestor, "Fenlow") ? kWaitForService : kUseAManager;
    } else if (stateIs("Pending") || stateIs("Scheduled")) {
        bool scheduleRead = false;
        const QString schedule = m_statusRecord->getString(QStringLiteral("Scheduled Status"), &scheduleRead);
        if (scheduleRead && holds(schedule, "Waiting")) {
            if (!CGlobal::isServiceProcessRunning())
                text = kServiceNotRunning;
            else if (!autoDeployMode)
                text = equals(requestor, "ZRQuinsar") ? kScheduleNeedsAutoDeployReboot : kScheduleNeedsAutoDeploy;
            else
                text = runningOrNone;
        } else if (equals(mode, "ondemand")) {
            text = kRunStageOrDeploy;
        } else if (holds(gate, "ignore") || holds(gate, "stage")) {
            text = runningOrNone;
        } else if (holds(mode, "auto")) {
            text = kWaitingForManager;
        } else {
            text = runningOrNone;
        }
    } else if (stateIs("Staging")) {
        text = kStagingInProgress;
    } else if (stateIs("Staged")) {
        if (equals(mode, "ondemand"))
            text = kRunDeploy;
        else if (equals(mode, "autostage"))
            text = holds(gate, "deploy") ? kModeTooLow : kRunDeploy;
        else if (holds(gate, "ignore") || holds(gate, "deploy"))
            text = runningOrNone;
        else if (holds(mode, "auto"))
            text = kWaitingForManager;
        else
            text = runningOrNone;
    } else if (stateIs("Installing")) {
        text = kDeployInProgress;
    } else if (stateIs("InstalledPendingReboot")) {
        if (equals(mode, "ondemand") || equals(mode, "autostage") || equals(mode, "autodeploy"))
            text = holds(gate, "reboot") && holds(mode, "auto") ? kModeTooLow : kRunActivate;
        else if (holds(gate, "ignore") || holds(gate, "reboot"))
            text = kNothingToDo;
        else if (equals(mode, "autodeployreboot"))
            text = kWaitingForManager;
        else
            text = kNothingToDo;
    } else if (stateIs("Activating")) {
        if (!equals(mode, "ondemand"))
            text = kNothingToDo;
        else if (equals(metadata->getString(programRecord, QStringLiteral("Verify")), "autoVerify"))
            text = kVerifyAutomatic;
        else
            text = kRunVerify;
    } else if (stateIs("Activated")) {
        text = kActivationComplete;
    } else if (stateIs("StageFailed") || stateIs("InstallFailed") || stateIs("ActivateFailed") ||
               stateIs("ScheduleFailed")) {
        return getFailureText(messages, messageIds.size(), text);
    }
    return false;
}

bool CReport::getFailureText(const HIntentList &messages, int messageIdCount, QString &text)
{
    bool chosen = false;
    QString eventName;
    QStringList arguments;
    bool ownRegistry = false;
    const QString success = getAuditEventName(Success);
    const QString failedDependency = getAuditEventName(FailedDependencyComponent);
    // As many records as there are message IDs, from the front of the list.
    for (int i = 0; i < messageIdCount && i < messages.size(); ++i) {
        const HSharedPtr &record = messages.at(i);
        if (!record)
            continue;
        const QStringList parts = record->getString(QStringLiteral("MessageID")).split(QLatin1Char('.'));
        const QString name = parts.last();
        if (name == success || name == failedDependency)
            continue;
        chosen = true;
        eventName = name;
        arguments = record->getStringList(QStringLiteral("MessageArgs"));
        ownRegistry = equals(parts.first(), "ZRPEVRA") || equals(parts.first(), "PEVRA");
    }
    if (chosen) {
        const QString found = getResolutionMessage(eventName, true, !ownRegistry);
        if (found.isEmpty())
            return true;
        text = fillPlaceholders(found, arguments);
        return false;
    }
    const QString lastMessageId =
        m_metadataInterface->getString(QStringLiteral("CPEVRASettingsData"), QStringLiteral("MessageID"));
    const QString found = getResolutionMessage(lastMessageId, false, false);
    if (found.isEmpty())
        return true;
    text = found;
    return false;
}
