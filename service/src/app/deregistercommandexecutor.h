#pragma once
#include "app/zrtoolsservicemanager.h"
#include "commands/commandexecutor.h"

class CNORVAAdapter;

// DEREGISTER: stops a running daemon (through the service manager; the stop
// executor is only held for the chain), unregisters it, removes the
// program's provider from the controller's data service (removeProvider)
// and, for the installer, deletes the program's lock files
// (removeLockFiles). A provider removal that worked makes the result 0
// whatever came before: the installer goes on with the uninstall then.
class CDeregisterCommandExecutor : public CCommandExecutor
{
public:
    // Throws std::runtime_error when serviceManager is null.
    CDeregisterCommandExecutor(bool isAutoMode, bool isSilent, const CZRToolsServiceManagerSharedPtr &serviceManager,
                               const CCommandExecutorSharedPtr &stopExecutor, CNORVAAdapter *adapter,
                               CPEVRAMetadataInterface *metadataInterface, bool removeProvider, bool removeLockFiles);
    ~CDeregisterCommandExecutor() override;

    int execute() override;
    // Always true.
    bool isCommandAllowed() override;

    const CZRToolsServiceManagerSharedPtr &serviceManager() const { return m_serviceManager; }
    const CCommandExecutorSharedPtr &stopExecutor() const { return m_stopExecutor; }
    CNORVAAdapter *adapter() const { return m_adapter; }
    bool removeProvider() const { return m_removeProvider; }
    bool removeLockFiles() const { return m_removeLockFiles; }

private:
    // The daemon's stop and unregistration; the result of the two.
    int unregisterDaemon();
    // result, or 0 once the provider is gone.
    int removeProviderRegistration(int result);
    void deleteLockFiles();

    CZRToolsServiceManagerSharedPtr m_serviceManager;
    CCommandExecutorSharedPtr m_stopExecutor;
    CNORVAAdapter *m_adapter;
    bool m_removeProvider;
    bool m_removeLockFiles;
};
