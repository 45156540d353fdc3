#pragma once
#include "commands/commandexecutor.h"
#include "engine/securityutility.h"

class CNORVAAdapter;
class CNORVAInterface;

// DEPLOY and DEPLOYREBOOT outside the queued-update mode: stages when needed,
// deploys through the update manager, then reboots (rebootAfterDeploy),
// registers and verifies through the executors it holds.
// Until its own work is built, execute does nothing and answers 1.
class CInstallCommandExecutor : public CCommandExecutor
{
public:
    CInstallCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                            CNORVAAdapter *adapter, CNORVAInterface *dataService,
                            const CCommandExecutorSharedPtr &stageExecutor,
                            const CCommandExecutorSharedPtr &rebootExecutor,
                            const CCommandExecutorSharedPtr &registerExecutor,
                            const CCommandExecutorSharedPtr &verifyExecutor,
                            const CSecurityUtilitySharedPtr &securityUtility, bool rebootAfterDeploy, bool quessaFlag);
    ~CInstallCommandExecutor() override;

    int execute() override;

    CNORVAAdapter *adapter() const { return m_adapter; }
    CNORVAInterface *dataService() const { return m_dataService; }
    const CCommandExecutorSharedPtr &stageExecutor() const { return m_stageExecutor; }
    const CCommandExecutorSharedPtr &rebootExecutor() const { return m_rebootExecutor; }
    const CCommandExecutorSharedPtr &registerExecutor() const { return m_registerExecutor; }
    const CCommandExecutorSharedPtr &verifyExecutor() const { return m_verifyExecutor; }
    const CSecurityUtilitySharedPtr &securityUtility() const { return m_securityUtility; }
    bool rebootAfterDeploy() const { return m_rebootAfterDeploy; }
    bool quessaFlag() const { return m_quessaFlag; }

private:
    CNORVAAdapter *m_adapter;
    CNORVAInterface *m_dataService;
    CCommandExecutorSharedPtr m_stageExecutor;
    CCommandExecutorSharedPtr m_rebootExecutor;
    CCommandExecutorSharedPtr m_registerExecutor;
    CCommandExecutorSharedPtr m_verifyExecutor;
    CSecurityUtilitySharedPtr m_securityUtility;
    bool m_rebootAfterDeploy;
    bool m_quessaFlag;
};
