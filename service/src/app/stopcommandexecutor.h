#pragma once
#include "app/zrtoolsservicemanager.h"
#include "commands/commandexecutor.h"

class CNORVAAdapter;

// STOP: asks the host to stop the program's daemon through the service manager.
// Until its own work is built, execute does nothing and answers 1.
class CStopCommandExecutor : public CCommandExecutor
{
public:
    // Throws std::runtime_error when serviceManager is null.
    CStopCommandExecutor(bool isAutoMode, bool isSilent, const CZRToolsServiceManagerSharedPtr &serviceManager,
                         CNORVAAdapter *adapter, CPEVRAMetadataInterface *metadataInterface);
    ~CStopCommandExecutor() override;

    int execute() override;

    const CZRToolsServiceManagerSharedPtr &serviceManager() const { return m_serviceManager; }
    CNORVAAdapter *adapter() const { return m_adapter; }

private:
    CZRToolsServiceManagerSharedPtr m_serviceManager;
    CNORVAAdapter *m_adapter;
};
