// Whether a SET key may be applied in the stored update state. Every value
// compared here is read from the stored records at the call.
#include "config/setcommandexecutor.h"
#include "config/setcommandexecutorlog.h"

#include "constants/dataservice.h"
#include "dataservice/pevrametadatainterface.h"
#include "state/command.h"

#include <QStringList>

using namespace setexecutor;

namespace {

bool endsInIng(const QString &state)
{
    return state.endsWith(QLatin1String("ing"), Qt::CaseInsensitive);
}

// "Pending" is let through before the test of the "ing" states (Staging,
// Installing, Activating).
bool isPendingOrSettled(const QString &state)
{
    return same(state, "Pending") || !endsInIng(state);
}

bool isOneOf(const QString &state, const QStringList &states)
{
    return states.contains(state, Qt::CaseInsensitive);
}

// The states in which a change out of autodeploy may be made; leaving
// autodeployreboot is not allowed while a reboot is pending.
const QStringList &autoDeployExitStates()
{
    static const QStringList states = {
        QStringLiteral("Pending"),       QStringLiteral("StageFailed"),    QStringLiteral("InstallFailed"),
        QStringLiteral("InstalledPendingReboot"), QStringLiteral("Activated"), QStringLiteral("ActivateFailed"),
        QStringLiteral("Scheduled"),     QStringLiteral("ScheduleFailed"),
    };
    return states;
}

const QStringList &autoDeployRebootExitStates()
{
    static const QStringList states = [] {
        QStringList copy = autoDeployExitStates();
        copy.removeAll(QStringLiteral("InstalledPendingReboot"));
        return copy;
    }();
    return states;
}

// The transition table without its two shortcuts (the same mode, the Idle
// state) and without the self-update exception.
bool isListedModeChange(const QString &stored, const QString &requested, const QString &state)
{
    if (same(stored, "ondemand"))
        return isPendingOrSettled(state);
    if (same(stored, "autostage")) {
        if (same(requested, "ondemand"))
            return !same(state, "Staging");
        return same(requested, "autodeploy") || same(requested, "autodeployreboot");
    }
    if (same(stored, "autodeploy"))
        return (same(requested, "ondemand") || same(requested, "autostage") || same(requested, "autodeployreboot")) &&
               isOneOf(state, autoDeployExitStates());
    if (same(stored, "autodeployreboot"))
        return (same(requested, "ondemand") || same(requested, "autostage") || same(requested, "autodeploy")) &&
               isOneOf(state, autoDeployRebootExitStates());
    return false;
}

} // namespace

bool CSetCommandExecutor::isModeChangeAllowed(const QString &requestedMode)
{
    const QString stored = storedText(PROVIDER_NAME, "Mode");
    const bool selfUpdate = metadataInterface->getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate"));
    const QString state = storedText(SETTINGS_NS, "RequestStatus");
    if (requestedMode.compare(stored, Qt::CaseInsensitive) == 0 || same(state, "Idle"))
        return true;
    if (isListedModeChange(stored, requestedMode, state))
        return true;
    if (selfUpdate && same(state, "Installing"))
        return true;
    displayMessage(QStringLiteral("Mode cannot be set from %1 to %2 in the %3 state").arg(stored, requestedMode, state),
                   true, true, Warning, CLogger::NoAudit);
    return false;
}

bool CSetCommandExecutor::isSettingAllowed(int keyId, const QString &value)
{
    const auto refuse = [this](const QString &message) {
        displayMessage(message, true, true, Failure, CLogger::NoAudit);
        return false;
    };
    // The self-update's own request state, opened by ISSELFUPDATE=true.
    if (CCommand::isInternalKey(keyId, value, true, true))
        return m_selfUpdateRequested;
    const QString state = storedText(SETTINGS_NS, "RequestStatus");
    switch (keyId) {
    case SetKeyPollingIntervalInMinutes:
    case SetKeyIgnoreWarnings:
    case SetKeyAction:
    case SetKeyRebootMessage:
    case SetKeyRebootDelay:
    case SetKeySaveLogs:
    case SetKeyTpmBypassFlag:
    case SetKeyRebootAllowed:
    case SetKeyZolUserName:
    case SetKeyZolPassword:
    case SetKeyDirectDeploy:
    case SetKeyUpdateSubOperationAllowed:
    case SetKeyLastBootUpTime:
        return true;
    case SetKeyMode:
        return isModeChangeAllowed(value);
    case SetKeyStagingDirectory:
        return isPendingOrSettled(state) ||
               refuse(QStringLiteral("Failed to set StagingDirectory: Current deploy status is %1. Staging directory "
                                     "cannot be changed in this state.")
                          .arg(state));
    case SetKeyForce:
        return !same(state, "Staging") ||
               refuse(QStringLiteral("Failed to set ForceOptions: ForceOptions cannot be set in the %1 state").arg(state));
    case SetKeyOptionalComponents:
        return !same(state, "Staging") ||
               refuse(QStringLiteral("Failed to set OptionalComponents: OptionalComponents cannot be set in the %1 state")
                          .arg(state));
    case SetKeyStageRetryCount:
        return !same(state, "Staging");
    case SetKeyInstallStageOccurredMode:
        if (!same(state, "Staging") && !same(state, "Installing"))
            return true;
        SET_EXECUTOR_LOG(CLogger::Info, QStringLiteral("Failed to set StageDeployOccuredViaMode \n"));
        return false;
    case SetKeyBaselineUri: {
        if (metadataInterface->hasTaskQueueEntries() && !same(value, "None"))
            return refuse(QStringLiteral("Set baselineuri can be set only when Zol task queue is empty"));
        if (same(state, "Staging"))
            return refuse(
                QStringLiteral("Failed to set Baseline URI: Baseline URI cannot be set in the %1 state").arg(state));
        if (m_selfUpdateRequested)
            return true;
        const QString requestor = storedText(PROVIDER_NAME, "OperationRequestor");
        return same(requestor, "OS Administrator") || same(requestor, "Fenlow") ||
               refuse(QStringLiteral("Failed to set Baseline URI: Server is under Quinsar control, Baseline URI cannot "
                                     "be changed. Contact your Quinsar administrator to change baseline"));
    }
    case SetKeyEnableZolQueuedUpdates: {
        const QString requestor = storedText(PROVIDER_NAME, "OperationRequestor");
        if (same(requestor, "OS Administrator")) {
            if (!same(state, "Pending") && !same(state, "Staging") && !same(state, "Installing"))
                return true;
        } else if (same(requestor, "ZRQuinsar") || same(requestor, "ZRV Quinsar")) {
            return refuse(QStringLiteral("Setting enable Zol queued update flag is not allowed when system is under %1 "
                                         "control. Contact your Quinsar administrator to change the flag")
                              .arg(requestor));
        }
        return refuse(QStringLiteral("Setting enable Zol queued update flag is not allowed in state %1").arg(state));
    }
    default:
        // No key (0), ZOLCERTIFICATE and anything unknown.
        return false;
    }
}
