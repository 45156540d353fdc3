#pragma once
#include "app/zrtoolsservicemanager.h"
#include "commands/commandexecutor.h"

class CNORVAAdapter;

// START: asks the host to start the program's daemon through the service manager.
// Until its own work is built, execute does nothing and answers 1.
class CStartCommandExecutor : public CCommandExecutor
{
public:
    // Throws std::runtime_error when serviceManager is null.
    CStartCommandExecutor(bool isAutoMode, bool isSilent, const CZRToolsServiceManagerSharedPtr &serviceManager,
                          CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter, bool queueSync);
    ~CStartCommandExecutor() override;

    int execute() override;

    const CZRToolsServiceManagerSharedPtr &serviceManager() const { return m_serviceManager; }
    CNORVAAdapter *adapter() const { return m_adapter; }
    bool queueSync() const { return m_queueSync; }

private:
    CZRToolsServiceManagerSharedPtr m_serviceManager;
    CNORVAAdapter *m_adapter;
    bool m_queueSync;
};
