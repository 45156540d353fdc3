// Recording the outcome of an update request: CCommandExecutor::setStatusFromReturnCode.
#include "commands/commandexecutor.h"
#include "commands/commandexecutorlog.h"

#include "constants/dataservice.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "dataservice/requeststatelock.h"
#include "hintent/hintent.h"

#include <initializer_list>

namespace {

const QString kMessageId = QStringLiteral("MessageID");
const QString kRequestStatus = QStringLiteral("RequestStatus");
const QString kSubOperationAllowed = QStringLiteral("UpdateSubOperationAllowed");
const QString kAdditionalMessageIds = QStringLiteral("AdditionalMessageIDs");
const QString kInstallOrStageMode = QStringLiteral("InstallOrStageOccurredViaMode");
const QString kMode = QStringLiteral("Mode");
const QString kHasFailedDependencies = QStringLiteral("HasFailedDependencies");
const QString kFailedDependencyComponents = QStringLiteral("FailedDependencyComponents");
const QString kComponentFileName = QStringLiteral("ComponentFileName");
const QString kIgnore = QStringLiteral("Ignore");

bool oneOf(const QString &text, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (CCommandExecutor::sameText(text, name))
            return true;
    return false;
}

// The states that end a request: its sub-operation instruction goes back
// to "Ignore".
bool isEndState(const QString &state)
{
    return oneOf(state, {"Activated", "InstallFailed", "StageFailed", "ScheduleFailed", "ActivateFailed"});
}

} // namespace

int CCommandExecutor::setStatusFromReturnCode(const QString &state, int returnCode,
                                              MessageCodeList &additionalMessageIds, bool serverUpToDate,
                                              MessageArgumentLists &additionalMessageArgs,
                                              const QString &updateManagerMessageId)
{
    const QString messageName = getAuditEventName(returnCode);
    EXECUTOR_LOG(CLogger::Info, QStringLiteral("retCode=%1").arg(returnCode));
    EXECUTOR_LOG(CLogger::Info, QStringLiteral("messageID=%1").arg(messageName));
    EXECUTOR_LOG(CLogger::Info, QStringLiteral("AdditionalMessageID count=%1").arg(additionalMessageIds.size()));

    // Settings, then the manager's mirror: no other run compares the two
    // in between.
    const CRequestStateLock requestState;
    if (requestState.failed())
        return returnCode == Success ? 1 : returnCode;
    // Only the controller's copy: the local record keeps its list until the
    // new one is written.
    metadataInterface->getNORVAInterface()->clearAdditionalMessageIDs(false);

    addMissedScheduleMessage(state, returnCode, additionalMessageIds);

    if (isEndState(state) && metadataInterface->setString(SETTINGS_NS, kSubOperationAllowed, kIgnore) == 0)
        EXECUTOR_LOG(CLogger::Info, QStringLiteral("Update sub operation allowed successfully set to %1").arg(kIgnore));

    if (messageName.isEmpty())
        return returnCode;

    if (metadataInterface->setString(SETTINGS_NS, kMessageId, messageName) != 0 ||
        metadataInterface->setString(SETTINGS_NS, kRequestStatus, state) != 0) {
        EXECUTOR_LOG(CLogger::Info, QStringLiteral("Failed to set state & message\n"));
        // A success handed on would end the caller's run in success with
        // nothing recorded.
        return returnCode == Success ? 1 : returnCode;
    }
    EXECUTOR_LOG_AUDIT(CLogger::Info, QStringLiteral("State successfully set to %1").arg(state), CLogger::RunAudit);
    EXECUTOR_LOG_AUDIT(CLogger::Info, QStringLiteral("MessageID successfully set to %1").arg(messageName),
                       CLogger::RunAudit);

    addFailedDependencyMessage(state, serverUpToDate, additionalMessageIds, additionalMessageArgs);

    if (!additionalMessageIds.isEmpty() || !updateManagerMessageId.isEmpty()) {
        const HIntentList records =
            createAdditionalMessageIDs(additionalMessageIds, additionalMessageArgs, updateManagerMessageId);
        metadataInterface->setHIntentList(SETTINGS_NS, kAdditionalMessageIds, records);
        EXECUTOR_LOG(CLogger::Info,
                     QStringLiteral("RetCode for messageArgs for additional message id is %1").arg(messageName));
    }

    writeInstallOrStageMode(state);
    return syncToManager();
}

void CCommandExecutor::addMissedScheduleMessage(const QString &state, int returnCode,
                                                MessageCodeList &additionalMessageIds)
{
    if (!sameText(state, "ScheduleFailed") || returnCode != ScheduleMissed)
        return;
    // Both read before anything of this outcome is written.
    const QString mode = metadataInterface->getString(PROVIDER_NAME, kMode);
    const QString subOperation = metadataInterface->getString(SETTINGS_NS, kSubOperationAllowed);
    const bool waiting = (sameText(mode, "autodeploy") && sameText(subOperation, "Stage")) ||
                         (sameText(mode, "autodeployreboot") && oneOf(subOperation, {"Stage", "StageDeploy"}));
    if (!waiting)
        return;
    additionalMessageIds << WaitingForUpdateManagerInstruction;
    EXECUTOR_LOG(CLogger::Warn, QStringLiteral("Schedule is missed due to %1")
                                    .arg(getAuditEventName(WaitingForUpdateManagerInstruction)));
}

void CCommandExecutor::addFailedDependencyMessage(const QString &state, bool serverUpToDate,
                                                  MessageCodeList &additionalMessageIds,
                                                  MessageArgumentLists &additionalMessageArgs)
{
    const bool afterInstall = (sameText(state, "Activated") && !serverUpToDate) ||
                              oneOf(state, {"InstallFailed", "InstalledPendingReboot", "ActivateFailed"});
    if (!afterInstall || !metadataInterface->getBool(SYSTEM_INVENTORY_NS, kHasFailedDependencies))
        return;
    // The lists are parallel: argument lists the caller left out are given
    // as empty ones, so the names land on this code and not an earlier one.
    while (additionalMessageArgs.size() < additionalMessageIds.size())
        additionalMessageArgs << QStringList();
    additionalMessageIds << FailedDependencyComponent;
    QStringList names;
    for (const HSharedPtr &component :
         metadataInterface->getHIntentList(SYSTEM_INVENTORY_NS, kFailedDependencyComponents)) {
        bool ok = false;
        const QString name = component ? component->getStringValue(kComponentFileName, &ok) : QString();
        if (ok)
            names << name;
    }
    additionalMessageArgs << (names.isEmpty() ? QStringList() : QStringList(names.join(QLatin1Char(','))));
}

void CCommandExecutor::writeInstallOrStageMode(const QString &state)
{
    MessageCode mode;
    if (state == QLatin1String("Staging"))
        mode = isAutoMode ? StagedInAutoMode : StagedInOnDemandMode;
    else if (state == QLatin1String("Installing") || state == QLatin1String("Activated"))
        mode = isAutoMode ? DeployedInAutoMode : DeployedInOnDemandMode;
    else
        return;
    metadataInterface->setString(SETTINGS_NS, kInstallOrStageMode, getAuditEventName(mode));
}
