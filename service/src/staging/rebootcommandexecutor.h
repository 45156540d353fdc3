#pragma once
#include "commands/commandexecutor.h"

// ACTIVATE, and the reboot step of the deploy chains and of the controller
// task-queue executor: restarts the host so that installed components take
// effect, asking the operator first (confirmReboot, on demand only).
// Until its own work is built, execute does nothing and answers 1.
class CRebootCommandExecutor : public CCommandExecutor
{
public:
    // taskQueueMode: the reboot runs for the controller's task queue, whose
    // verdict on an activation arrives through setIntArgument.
    CRebootCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                           bool confirmReboot, bool taskQueueMode);
    ~CRebootCommandExecutor() override;

    int execute() override;
    // Whether an activation is allowed now (true until told otherwise).
    void setIntArgument(bool flag) override;

    bool confirmReboot() const { return m_confirmReboot; }
    bool taskQueueMode() const { return m_taskQueueMode; }
    bool activationAllowed() const { return m_activationAllowed; }

private:
    bool m_confirmReboot;
    bool m_taskQueueMode;
    bool m_activationAllowed = false;
};
