#pragma once
#include "commands/commandexecutor.h"

class CNORVAAdapter;

// The recovery of an interrupted initialisation (internal): finishes it through
// the deploy-finish executor it holds.
// Until its own work is built, execute does nothing and answers 1.
class CRecoverCommandExecutor : public CCommandExecutor
{
public:
    CRecoverCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                            CNORVAAdapter *adapter, const CCommandExecutorSharedPtr &deployFinishExecutor);
    ~CRecoverCommandExecutor() override;

    int execute() override;

    CNORVAAdapter *adapter() const { return m_adapter; }
    const CCommandExecutorSharedPtr &deployFinishExecutor() const { return m_deployFinishExecutor; }

private:
    CNORVAAdapter *m_adapter;
    CCommandExecutorSharedPtr m_deployFinishExecutor;
};
