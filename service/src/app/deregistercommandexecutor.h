#pragma once
#include "app/zrtoolsservicemanager.h"
#include "commands/commandexecutor.h"

class CNORVAAdapter;

// DEREGISTER: stops and unregisters the daemon, removes the program's provider
// from the controller's data service (removeProvider) and, for the installer,
// its lock files (removeLockFiles).
// Until its own work is built, execute does nothing and answers 1.
class CDeregisterCommandExecutor : public CCommandExecutor
{
public:
    // Throws std::runtime_error when serviceManager is null.
    CDeregisterCommandExecutor(bool isAutoMode, bool isSilent, const CZRToolsServiceManagerSharedPtr &serviceManager,
                               const CCommandExecutorSharedPtr &stopExecutor, CNORVAAdapter *adapter,
                               CPEVRAMetadataInterface *metadataInterface, bool removeProvider, bool removeLockFiles);
    ~CDeregisterCommandExecutor() override;

    int execute() override;

    const CZRToolsServiceManagerSharedPtr &serviceManager() const { return m_serviceManager; }
    const CCommandExecutorSharedPtr &stopExecutor() const { return m_stopExecutor; }
    CNORVAAdapter *adapter() const { return m_adapter; }
    bool removeProvider() const { return m_removeProvider; }
    bool removeLockFiles() const { return m_removeLockFiles; }

private:
    CZRToolsServiceManagerSharedPtr m_serviceManager;
    CCommandExecutorSharedPtr m_stopExecutor;
    CNORVAAdapter *m_adapter;
    bool m_removeProvider;
    bool m_removeLockFiles;
};
