#pragma once
#include "app/zrtoolsservicemanager.h"
#include "commands/commandexecutor.h"
#include "dataservice/pevrametadatainterface.h"

// VERIFY, and the verification after a deploy's reboot inside the chains
// (inChain): has the update manager verify what the deploy installed.
// Until its own work is built, execute does nothing and answers 1.
class CVerifyCommandExecutor : public CCommandExecutor
{
public:
    // Takes a copy of the metadata interface with its namespace records as
    // they are now.
    CVerifyCommandExecutor(bool isAutoMode, bool isSilent, CPEVRAMetadataInterface *metadataInterface,
                           const CCommandExecutorSharedPtr &deregisterExecutor,
                           const CZRToolsServiceManagerSharedPtr &serviceManager, bool inChain, bool force);
    ~CVerifyCommandExecutor() override;

    int execute() override;

    const CCommandExecutorSharedPtr &deregisterExecutor() const { return m_deregisterExecutor; }
    const CZRToolsServiceManagerSharedPtr &serviceManager() const { return m_serviceManager; }
    bool inChain() const { return m_inChain; }
    bool force() const { return m_force; }
    const CPEVRAMetadataInterface &metadataCopy() const { return m_metadataCopy; }

private:
    CCommandExecutorSharedPtr m_deregisterExecutor;
    CZRToolsServiceManagerSharedPtr m_serviceManager;
    bool m_inChain;
    bool m_force;
    CPEVRAMetadataInterface m_metadataCopy;
};
