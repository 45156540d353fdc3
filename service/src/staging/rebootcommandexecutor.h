#pragma once
#include "commands/commandexecutor.h"

#include <QString>

// ACTIVATE, and the reboot step of the deploy chains and of the controller
// task-queue executor: restarts the host so that installed components take
// effect, asking the operator first (confirmReboot, on demand only). The
// power-off of a controller "HostPoweroff" task runs through preExecute.
class CRebootCommandExecutor : public CCommandExecutor
{
public:
    // taskQueueMode: the reboot runs for the controller's task queue, whose
    // verdict on an activation arrives through setIntArgument, and the
    // caller, not this executor, records the request state.
    CRebootCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                           bool confirmReboot, bool taskQueueMode);
    ~CRebootCommandExecutor() override;

    // The reboot: 34 when esxcli accepted it, 1 when the activation is not
    // allowed, refused by the reboot options or not confirmed, 56 when the
    // reboot command failed, or the status writer's own failure code.
    int execute() override;
    // The power-off (the flag is not read): 34, 129 when the command failed,
    // or the status writer's own failure code.
    int preExecute(bool flag) override;
    // Marks the run as a controller reset-server task: the precondition then
    // always allows it, and the audit texts say why.
    void applyRequestOverrides(bool resetServerRequest) override;
    // Whether an activation is allowed now (true until told otherwise).
    void setIntArgument(bool flag) override;
    bool isCommandAllowed() override;

    bool confirmReboot() const { return m_confirmReboot; }
    bool taskQueueMode() const { return m_taskQueueMode; }
    bool activationAllowed() const { return m_activationAllowed; }
    bool resetServerRequest() const { return m_resetServerRequest; }
    bool updateRequestState() const { return m_updateRequestState; }

    // The delay, in seconds, every reboot and power-off is asked for.
    static const int kDelaySeconds = 10;

private:
    // Granular status, then the command.
    bool performReboot(const QString &message);
    bool performShutdown(const QString &message);
    // The esxcli command and, when it fails, its diagnosis.
    bool rebootSystem(const QString &message, int delaySeconds);
    bool shutdownSystem(const QString &message, int delaySeconds);
    // The request state with code (no additional messages); the status
    // writer's result.
    int recordRequestState(const char *state, MessageCode code);
    // Before the command: Activating unless the caller records the state,
    // then the audit entry (with the reason of a reset-server task); 0, or
    // the status writer's failure, which ends the run.
    int announceActivation(const char *auditText, const char *resetServerReason);
    // After a failed command: ActivateFailed with code unless the caller
    // records the state, then the failure text; code, or the status
    // writer's own failure.
    int reportFailure(MessageCode code, const char *failureText);

    bool m_confirmReboot;
    bool m_taskQueueMode;
    bool m_activationAllowed = false;
    bool m_resetServerRequest = false;
    bool m_updateRequestState = true;
};
