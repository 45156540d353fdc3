#pragma once
#include "app/zrtoolsservicemanager.h"
#include "commands/commandexecutor.h"

#include <QString>

class CNORVAAdapter;

// STOP: asks the host to stop the program's daemon through the service
// manager (holding the REST tool's lock only around the request, so the
// daemon's controller calls are not cut in half), waits 20 s and then up to
// five minutes in 10 s steps, and records ServiceState "Stopped" ("Disabled"
// in on-demand mode). Refused (15) while the controller's queued update runs
// for the operator, and while an update operation runs on a legacy
// controller or under a queued update.
class CStopCommandExecutor : public CCommandExecutor
{
public:
    // Throws std::runtime_error when serviceManager is null.
    CStopCommandExecutor(bool isAutoMode, bool isSilent, const CZRToolsServiceManagerSharedPtr &serviceManager,
                         CNORVAAdapter *adapter, CPEVRAMetadataInterface *metadataInterface);
    ~CStopCommandExecutor() override;

    int execute() override;
    // Asks whether the program's namespace exists on the controller; reads
    // the request only when it does and the controller is at the minimum
    // firmware (as execute found it).
    bool isCommandAllowed() override;

    const CZRToolsServiceManagerSharedPtr &serviceManager() const { return m_serviceManager; }
    CNORVAAdapter *adapter() const { return m_adapter; }

private:
    // The daemon runs: the request, the waits, and the status they end on
    // (NotRunning, StopRequested after the last poll, or another code).
    // stopping: the service has begun its end already.
    int requestStopAndWait(bool stopping);
    // ServiceState, the log line and the audit entry of a stop that is done.
    int recordStop(const QString &mode);
    void show(const QString &message);

    CZRToolsServiceManagerSharedPtr m_serviceManager;
    CNORVAAdapter *m_adapter;
    bool m_minimumFirmwareMet = false;
};
