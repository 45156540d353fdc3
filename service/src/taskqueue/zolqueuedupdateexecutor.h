#pragma once
#include "commands/commandexecutor.h"
#include "engine/install.h"
#include "engine/securityutility.h"
#include "hintent/hintent.h"

#include <QString>

class CNORVAAdapter;

// The update driven by the controller's update task queue (DEPLOY,
// DEPLOYREBOOT, DEPLOYFINISH and the internal queued update in the
// queued-update mode): runs the queued component tasks with its own install
// engine, clearing the staging directory first and rebooting through the
// reboot executor it holds.
// Until its own work is built, execute does nothing and answers 1.
class CZOLQueuedUpdateExecutor : public CCommandExecutor
{
public:
    // rebootAllowed may later give way to the setting RebootAllowed;
    // returnCode is the program's return code as text (empty for none).
    // Construction contacts nothing.
    CZOLQueuedUpdateExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                             CNORVAAdapter *adapter, const CCommandExecutorSharedPtr &clearStagingExecutor,
                             const CCommandExecutorSharedPtr &rebootExecutor,
                             const CSecurityUtilitySharedPtr &securityUtility, bool rebootAllowed, bool quessaFlag,
                             const QString &returnCode);
    ~CZOLQueuedUpdateExecutor() override;

    int execute() override;
    // Whether the activation after a reboot is to be carried out now; no
    // until the task-queue check is built.
    bool performActivation() override;

    CNORVAAdapter *adapter() const { return m_adapter; }
    const CCommandExecutorSharedPtr &clearStagingExecutor() const { return m_clearStagingExecutor; }
    const CCommandExecutorSharedPtr &rebootExecutor() const { return m_rebootExecutor; }
    const CSecurityUtilitySharedPtr &securityUtility() const { return m_securityUtility; }
    bool rebootAllowed() const { return m_rebootAllowed; }
    bool quessaFlag() const { return m_quessaFlag; }
    const QString &returnCode() const { return m_returnCode; }

private:
    CNORVAAdapter *m_adapter;
    CCommandExecutorSharedPtr m_clearStagingExecutor;
    CCommandExecutorSharedPtr m_rebootExecutor;
    CSecurityUtilitySharedPtr m_securityUtility;
    bool m_rebootAllowed;
    bool m_quessaFlag;
    QString m_returnCode;
    CInstall m_install;
    // The task being worked on; empty until a task is read.
    CHIntent m_task;
};
