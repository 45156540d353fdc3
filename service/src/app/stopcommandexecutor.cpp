#include "app/stopcommandexecutor.h"

#include "app/daemoncontrolmessages.h"
#include "app/zrtoolsapplication.h"
#include "constants/dataservice.h"
#include "dataservice/norvainterface.h"
#include "dataservice/pevrametadatainterface.h"
#include "zol/norvaadapter.h"

using namespace daemoncontrol;

#define STOP_LOG(level, message, channel)                                                                              \
    CLogger::log(CGlobal::globalLogger(), CGlobal::mainLogFilePath(), (level), "service/src/stopcommandexecutor",      \
                 __LINE__, (message), (channel))

namespace {

const QString kStopped = QStringLiteral("PEVRA Service stopped successfully");
const QString kNotStopped = QStringLiteral("PEVRA Service could not be stopped");
const QString kOnDemandRefusal = QStringLiteral("This operation is not allowed as the mode is onDemand");
const int kStopWaitMs = 20000;
// A daemon in the middle of an operation finishes it first; it is given
// five minutes, looked at every 10 s.
const int kStopPollMs = 10000;
const qint64 kStopPollLimitMs = 300000;

bool isOnDemand(const QString &mode)
{
    return mode.contains(QLatin1String("onDemand"), Qt::CaseInsensitive);
}

} // namespace

CStopCommandExecutor::CStopCommandExecutor(bool isAutoMode, bool isSilent,
                                           const CZRToolsServiceManagerSharedPtr &serviceManager,
                                           CNORVAAdapter *adapter, CPEVRAMetadataInterface *metadataInterface)
    : CCommandExecutor(isAutoMode, isSilent, metadataInterface), m_serviceManager(serviceManager), m_adapter(adapter)
{
    CZRToolsServiceManager::requireServiceManager(m_serviceManager);
}

CStopCommandExecutor::~CStopCommandExecutor() = default;

void CStopCommandExecutor::show(const QString &message)
{
    displayMessage(message, true, true, ShowInformation, CLogger::NoAudit);
}

bool CStopCommandExecutor::isCommandAllowed()
{
    QString errorText;
    const bool namespaceExists = m_adapter && m_adapter->pevraNamespaceExists(errorText);
    if (!namespaceExists || !m_minimumFirmwareMet)
        return true;
    const QString requestStatus = metadataInterface->getString(SETTINGS_NS, QStringLiteral("RequestStatus"));
    const int updateMode = metadataInterface->getUpdateMode();
    const QString requestor = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("OperationRequestor"));
    const bool isSelfUpdate = metadataInterface->getBool(PROVIDER_NAME, QStringLiteral("IsSelfUpdate"));

    if (updateMode == norvaupdatemode::QueuedUpdateRunning && sameText(requestor, "OS Administrator")) {
        if (isSelfUpdate)
            return true;
        show(QStringLiteral("Stop command is not allowed when Zol queued update is in progress"));
        return false;
    }
    bool allowed = sameText(requestStatus, "Pending") || sameText(requestStatus, "Activating") ||
                   !namesOperationInProgress(requestStatus);
    if (!allowed)
        allowed = (sameText(requestStatus, "Installing") && isSelfUpdate) ||
                  (updateMode != norvaupdatemode::LegacyController && updateMode != norvaupdatemode::QueuedUpdateRunning);
    if (!allowed) {
        show(QStringLiteral("Current deploy status is %1. stop command is not allowed").arg(requestStatus));
        return false;
    }
    if (sameText(requestStatus, "Scheduled"))
        show(QStringLiteral("A deploy request has been Scheduled at %1. Scheduled deploy request will not be "
                            "processed when the service is stopped.")
                 .arg(metadataInterface->getScheduledDateTime()));
    show(QStringLiteral("PEVRA Service accepted the stop request successfully"));
    return true;
}

int CStopCommandExecutor::execute()
{
    QString errorText;
    m_minimumFirmwareMet = m_adapter && m_adapter->checkMinimumZolFirmware(errorText) == 0;
    const QString mode = metadataInterface->getString(PROVIDER_NAME, QStringLiteral("Mode"));
    if (!isCommandAllowed())
        return 15;
    const int status = m_serviceManager->getServiceStatus();
    switch (status) {
    case CZRToolsServiceManager::Running:
    case CZRToolsServiceManager::Stopping:
        break;
    case CZRToolsServiceManager::NotRunning:
        show(QStringLiteral("PEVRA is not running as a service"));
        return recordStop(mode);
    case CZRToolsServiceManager::NotRegistered:
        // Said on the console too: the command fails, and without the line
        // the user saw nothing but the exit status (the daemon control
        // script is missing).
        STOP_LOG(CLogger::Warn, notRegisteredMessage() + QLatin1Char('\n'), CLogger::NoAudit);
        if (!isAutoMode && !isSilent)
            CGlobal::printToConsole(notRegisteredMessage(), true);
        if (isOnDemand(mode))
            show(kOnDemandRefusal);
        return 1;
    default:
        show(kNotStopped);
        if (isOnDemand(mode))
            show(kOnDemandRefusal);
        return 1;
    }

    switch (requestStopAndWait(status == CZRToolsServiceManager::Stopping)) {
    case CZRToolsServiceManager::NotRunning:
        show(kStopped);
        return recordStop(mode);
    case CZRToolsServiceManager::StopRequested:
        // Still busy after five minutes: the request stands and the daemon
        // ends once its operation is over.
        show(QStringLiteral("PEVRA Service is performing an operation, Check the service status after the operation "
                            "is completed"));
        return recordStop(mode);
    default:
        show(kNotStopped);
        return 1;
    }
}

int CStopCommandExecutor::requestStopAndWait(bool stopping)
{
    if (m_adapter)
        m_adapter->lockToolLock();
    // One already ending is asked again: the request then waits for its end.
    show(stopping ? QStringLiteral("PEVRA Service is stopping") : QStringLiteral("PEVRA Service is running; stopping it"));
    // A refused request shows in the status read after the wait.
    m_serviceManager->stopService();
    if (m_adapter)
        m_adapter->unlockToolLock();
    const int status = m_serviceManager->awaitStatusChange(CZRToolsServiceManager::StopRequested, kStopWaitMs,
                                                           kStopWaitMs, CZRTOOLSApplication::msleep);
    if (status != CZRToolsServiceManager::StopRequested)
        return status;

    show(QStringLiteral("Waiting for PEVRA Service to stop"));
    return m_serviceManager->awaitStatusChange(CZRToolsServiceManager::StopRequested, kStopPollLimitMs, kStopPollMs,
                                               CGlobal::sleepMilliseconds);
}

int CStopCommandExecutor::recordStop(const QString &mode)
{
    metadataInterface->setString(PROVIDER_NAME, QStringLiteral("ServiceState"),
                                 isOnDemand(mode) ? QStringLiteral("Disabled") : QStringLiteral("Stopped"));
    STOP_LOG(CLogger::Info, kStopped, CLogger::RunAudit);
    writeAuditEntry(kStopped);
    return 0;
}
