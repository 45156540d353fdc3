#pragma once
#include "app/zrtoolsservicemanager.h"
#include "commands/commandexecutor.h"

class CNORVAAdapter;

// START: asks the host to start the program's daemon through the service
// manager, waits 20 s and tells whether it runs (ServiceState "Running").
// Refused (1) while an update operation other than a self-update's install
// is going on, unless the controller's queue drives the run (queueSync),
// and in on-demand mode; both tests need a controller at the minimum
// firmware, below it the executor goes straight to the daemon.
class CStartCommandExecutor : public CCommandExecutor
{
public:
    // Throws std::runtime_error when serviceManager is null.
    CStartCommandExecutor(bool isAutoMode, bool isSilent, const CZRToolsServiceManagerSharedPtr &serviceManager,
                          CPEVRAMetadataInterface *metadataInterface, CNORVAAdapter *adapter, bool queueSync);
    ~CStartCommandExecutor() override;

    int execute() override;
    // Reads nothing until execute has found the controller at the minimum
    // firmware.
    bool isCommandAllowed() override;

    const CZRToolsServiceManagerSharedPtr &serviceManager() const { return m_serviceManager; }
    CNORVAAdapter *adapter() const { return m_adapter; }
    bool queueSync() const { return m_queueSync; }

private:
    // The message, audit text and result for the status the wait after the
    // request ended on.
    int reportStart(int status);
    void show(const QString &message, int auditChannel);

    CZRToolsServiceManagerSharedPtr m_serviceManager;
    CNORVAAdapter *m_adapter;
    bool m_queueSync;
    bool m_minimumFirmwareMet = false;
};
