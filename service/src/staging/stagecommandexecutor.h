#pragma once
#include "commands/commandexecutor.h"
#include "engine/securityutility.h"

class CNORVAAdapter;

// STAGE: clears the staging directory (its clear-staging executor), then has the
// update manager stage the baseline's components and checks them.
// Until its own work is built, execute does nothing and answers 1.
class CStageCommandExecutor : public CCommandExecutor
{
public:
    CStageCommandExecutor(bool isAutoMode, bool isSilent, CNORVAAdapter *adapter,
                          CPEVRAMetadataInterface *metadataInterface,
                          const CCommandExecutorSharedPtr &clearStagingExecutor,
                          const CSecurityUtilitySharedPtr &securityUtility, bool quessaFlag, bool queuedUpdate);
    ~CStageCommandExecutor() override;

    int execute() override;

    CNORVAAdapter *adapter() const { return m_adapter; }
    const CCommandExecutorSharedPtr &clearStagingExecutor() const { return m_clearStagingExecutor; }
    const CSecurityUtilitySharedPtr &securityUtility() const { return m_securityUtility; }
    bool quessaFlag() const { return m_quessaFlag; }
    bool queuedUpdate() const { return m_queuedUpdate; }

private:
    CNORVAAdapter *m_adapter;
    CCommandExecutorSharedPtr m_clearStagingExecutor;
    CSecurityUtilitySharedPtr m_securityUtility;
    bool m_quessaFlag;
    bool m_queuedUpdate;
};
